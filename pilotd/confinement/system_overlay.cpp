// Overlay recognition and coverage.
#include "pilotd/confinement/system_overlay.h"

#include <algorithm>

namespace pilotd {

using orv::desktop::Rect;

namespace {

// The trailing slash matters: without it a sibling directory whose name merely begins the same way
// would match the prefix test.
constexpr std::string_view kCoreServices = "/System/Library/CoreServices/";
// The share of a display an overlay element must cover to let input through.
constexpr double kPassThroughCover = 0.9;
constexpr double kDefaultMenuBarHeight = 25;

}  // namespace

const BundleIdSet& overlayBundleIds() {
  // Built on first use and kept for the life of the program, so the returned reference stays
  // valid.
  static const BundleIdSet ids = {"com.apple.dock", "com.apple.notificationcenterui",
                                  "com.apple.controlcenter", "com.apple.Spotlight"};
  return ids;
}

bool isSystemOverlay(std::string_view bundleId, std::string_view bundlePath) {
  // Both parts are needed, since a bundle elsewhere on disk can declare the same id.
  return overlayBundleIds().contains(bundleId) && bundlePath.starts_with(kCoreServices);
}

bool isSystemOverlayApp(const orv::desktop::RunningApp& app,
                        const orv::desktop::AppBundles& bundles) {
  // An app without a bundle path gets an empty one, which fails the prefix test, so it is not an
  // overlay.
  const std::string path = app.bundlePath ? bundles.resolvingSymlinks(*app.bundlePath) : "";
  return isSystemOverlay(app.bundleId.value_or(""), path);
}

bool isOverlayPassThrough(std::string_view bundleId, std::string_view bundlePath,
                          const std::optional<Rect>& frame, const Rect& display) {
  if (!isSystemOverlay(bundleId, bundlePath) || !frame) return false;
  // Written as a negation so that NaN sizes are rejected along with zero and negative ones.
  if (!(display.size.width > 0 && display.size.height > 0)) return false;
  const std::optional<Rect> cover = orv::desktop::overlap(*frame, display);
  if (!cover) return false;
  // Only the part on this display counts. On 1000x800 the threshold is 720000, so a 1000x700
  // element still blocks input and a 1000x740 one does not.
  return cover->size.width * cover->size.height >=
         kPassThroughCover * display.size.width * display.size.height;
}

bool coversDisplay(const Rect& rect, orv::desktop::Point at,
                   const orv::desktop::Displays& displays) {
  const auto ids = displays.displaysAtPoint(at, 1);
  if (!ids || ids->empty()) return false;
  const Rect d = displays.bounds(ids->front());
  // The growth absorbs small rounding: a 998x798 rectangle at (1, 1) becomes 1000x800 at (0, 0)
  // and covers that display.
  const Rect grown{{rect.minX() - 1, rect.minY() - 1}, {rect.size.width + 2, rect.size.height + 2}};
  return grown.minX() <= d.minX() && grown.minY() <= d.minY() && grown.maxX() >= d.maxX() &&
         grown.maxY() >= d.maxY();
}

double menuBarHeight(const orv::desktop::Displays& displays) {
  const auto screens = displays.screens();
  if (screens.empty()) return kDefaultMenuBarHeight;
  // Tops are maxY here, so y grows upwards: 800 - 775 gives 25.
  const double height = screens.front().frame.maxY() - screens.front().visibleFrame.maxY();
  return height > 0 ? height : kDefaultMenuBarHeight;
}

}  // namespace pilotd
