// Placing the guide's panel, and the side words, sizes, drop rule and flip.
#include "pilotd/consent/perm_guide_placement.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pilotd {
namespace {

using orv::desktop::Point;
using orv::desktop::Rect;
using orv::desktop::Size;

// Computes where the guide's panel goes from plain rectangles, without touching a window.
// placeGuide finds the screen that holds Settings, tries the four sides in order, and falls back
// to screen corners when none fits. The side is returned as a word, which permGuideListWhere turns
// into the direction of the list. The functions keep no state, so callers must pass current
// frames, all in the same top-left coordinates.
double midX(const Rect& r) {
  return r.minX() + r.size.width / 2;
}
double midY(const Rect& r) {
  return r.minY() + r.size.height / 2;
}

// floor rounds towards negative infinity, so -15.5 becomes -16, not -15. Only the position is
// rounded; the size stays as given.
Rect rectAt(double x, double y, Size size) {
  return {{std::floor(x), std::floor(y)}, size};
}

// The panel in the bottom-right corner of an area, the inset away from both edges.
Rect cornerOf(const Rect& area, Size size, double inset) {
  // For a screen ending at (1920, 1080), a 260 x 208 panel and an inset of 12, this gives (1648,
  // 860).
  return rectAt(area.maxX() - inset - size.width, area.maxY() - inset - size.height, size);
}

// The panel beside Settings: centred along that side, pushed back into the screen S.
std::array<PermGuidePlacement, 4> sideCandidates(const Rect& settings, const Rect& screen,
                                                 Size size, double inset) {
  const double w = size.width;
  const double h = size.height;
  // Settings at y 30 and 100 high has its middle at 80, so a 208-high panel would start at -24 and
  // is pushed down to the screen's top at 25. The max comes last, so a panel taller than the
  // screen is aligned to the top edge.
  const double y = std::max(screen.minY(), std::min(screen.maxY() - h, midY(settings) - h / 2));
  const double x = std::max(screen.minX(), std::min(screen.maxX() - w, midX(settings) - w / 2));
  // The array order is the order of preference. The coordinate pointing away from Settings is not
  // pushed back, so a candidate can run off the screen; placeGuide rejects those.
  return {{
      {rectAt(settings.maxX() + inset, y, size), "right"},
      {rectAt(settings.minX() - inset - w, y, size), "left"},
      {rectAt(x, settings.maxY() + inset, size), "below"},
      {rectAt(x, settings.minY() - inset - h, size), "above"},
  }};
}

}  // namespace

bool permGuideInside(const Rect& outer, const Rect& inner) {
  return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() &&
         inner.maxX() <= outer.maxX() && inner.maxY() <= outer.maxY();
}

bool permGuideOverlaps(const Rect& a, const Rect& b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

std::optional<Rect> permGuideScreenOf(const Rect& rect, std::span<const Rect> workAreas) {
  std::optional<Rect> best;
  double bestArea = 0;
  for (const Rect& area : workAreas) {
    const double w = std::min(rect.maxX(), area.maxX()) - std::max(rect.minX(), area.minX());
    const double h = std::min(rect.maxY(), area.maxY()) - std::max(rect.minY(), area.minY());
    // Both must be tested before multiplying: two negative extents, from an area apart on both
    // axes, would give a positive product.
    if (!(w > 0) || !(h > 0)) continue;
    // The strict comparison keeps the earlier area when two are equal.
    if (!best || w * h > bestArea) {
      best = area;
      bestArea = w * h;
    }
  }
  return best;
}

PermGuidePlacement placeGuide(const std::optional<Rect>& settings, std::span<const Rect> workAreas,
                              Point mouse, Size size, double inset) {
  const bool usable = settings && settings->size.width > 0 && settings->size.height > 0;
  const std::optional<Rect> screen =
      usable ? permGuideScreenOf(*settings, workAreas) : std::nullopt;
  if (screen) {
    for (PermGuidePlacement& candidate : sideCandidates(*settings, *screen, size, inset)) {
      // The overlap test matters for small insets: with 0, a right edge at 900.5 rounds the panel
      // down to 900, on top of Settings.
      if (permGuideInside(*screen, candidate.frame) &&
          !permGuideOverlaps(candidate.frame, *settings)) {
        return candidate;
      }
    }
    for (const Rect& area : workAreas) {
      // The screen holding Settings is left out here because its corner is the last resort below.
      if (area == *screen) continue;
      const Rect corner = cornerOf(area, size, inset);
      // Settings may reach across onto this screen too, so its corner is checked against Settings
      // as well.
      if (permGuideInside(area, corner) && !permGuideOverlaps(corner, *settings)) {
        return {corner, "other_screen"};
      }
    }
    // This result is not checked: it may cover Settings or, on a screen lower than the panel,
    // stick out at the top.
    return {cornerOf(*screen, size, inset), "overlap"};
  }
  // Must come before the fallback below, since front() on an empty span is undefined.
  if (workAreas.empty()) return {{{0, 0}, size}, "none"};
  const auto underMouse =
      std::ranges::find_if(workAreas, [mouse](const Rect& area) { return area.contains(mouse); });
  const Rect& area = underMouse != workAreas.end() ? *underMouse : workAreas.front();
  return {cornerOf(area, size, inset), "corner"};
}

std::string_view permGuideRelativeSide(const Rect& guide, const Rect& settings) {
  // The order decides diagonal positions: a guide both right of and below Settings is "right".
  if (guide.minX() >= settings.maxX()) return "right";
  if (guide.maxX() <= settings.minX()) return "left";
  if (guide.minY() >= settings.maxY()) return "below";
  if (guide.maxY() <= settings.minY()) return "above";
  return "overlap";
}

std::string_view permGuideListWhere(std::string_view side) {
  if (side == "right") return "on the left";
  if (side == "left") return "on the right";
  if (side == "below") return "above";
  if (side == "above") return "below";
  return "";
}

Size permGuideSize(std::string_view state, bool hint) {
  if (state == "enable") return hint ? kPermGuideEnableHintSize : kPermGuideEnableSize;
  return hint ? kPermGuideAddHintSize : kPermGuideAddSize;
}

bool permGuideDropSwitches(bool accepted, Point dropPoint, const std::optional<Rect>& settings) {
  return accepted && (!settings || settings->contains(dropPoint));
}

Rect permGuideFlip(const Rect& rect, double primaryHeight) {
  // The old bottom edge becomes the new top: y 20 and height 40 under 900 give 840, and flipping
  // again gives 900 - 880 = 20.
  return {{rect.minX(), primaryHeight - rect.maxY()}, rect.size};
}

}  // namespace pilotd
