// The display screenshot: two judgements around one capture, grey paint, PNG.
#include "pilotd/capture/screenshot_op.h"

#include <algorithm>
#include <cmath>

#include "pilotd/capture/browser_pages.h"
#include "pilotd/capture/main_display_capture.h"
#include "pilotd/capture/url_error.h"
#include "pilotd/confinement/confinement_policy.h"
#include "pilotd/confinement/hit_test.h"
#include "pilotd/confinement/off_display.h"
#include "pilotd/core/display_info.h"
#include "pilotd/core/status_info.h"
#include "platform/image/base64.h"
#include "platform/image/bgra_scale.h"
#include "platform/image/png_codec.h"

namespace pilotd {

using orv::desktop::Rect;
using orv::image::PixelBuffer;

namespace {

// The rectangles of both judgements, plus both places of every window that changed
// between them and the place of every passing window that only the second one saw.
std::vector<RedactRect> rectsToPaint(const BrowserJudgement& before,
                                     const BrowserJudgement& after) {
  // A page that fails in either judgement is painted, because the capture lies somewhere between
  // them. The same area may appear more than once in the list.
  std::vector<RedactRect> rects = before.rects;
  rects.insert(rects.end(), after.rects.begin(), after.rects.end());
  for (const BrowserWindowVerdict& b : after.windows) {
    // Windows are matched by their own identity, not by pid, since one browser process can own
    // several. A window without a handle on either side matches nothing and is handled as new.
    const auto a = std::find_if(before.windows.begin(), before.windows.end(),
                                [&](const BrowserWindowVerdict& each) {
                                  return each.win && b.win && each.win->equals(*b.win);
                                });
    if (a == before.windows.end()) {
      // A failing new window is not added here, as the rectangles of the second judgement were
      // already copied above.
      if (!b.bad) rects.push_back({b.pid, b.frame});
      continue;
    }
    // Only a window that passes now, with the same raw address and the same frame, is left alone.
    if (!b.bad && a->raw == b.raw && sameFrame(a->frame, b.frame)) continue;
    // The picture may show the window before or after its move. For a move from x 0 to x 300, both
    // places have to be grey.
    rects.push_back({a->pid, a->frame});
    rects.push_back({b.pid, b.frame});
  }
  return rects;
}

}  // namespace

HelperError screenRecordingMissingError() {
  return HelperError(
      ErrorCode::permissionMissing,
      "the ORV Hub desktop endpoint is connected but macOS has not granted Screen Recording to "
      "it; ask the user to enable it in System Settings \u203a Privacy & Security, then retry");
}

int requestedLongEdge(const ScreenshotRequest& request) {
  const std::int64_t asked = request.maxLongEdgePx.value_or(kDefaultLongEdge);
  // The clamp runs on 64 bits before the cast to int, so a huge request becomes 2048 and cannot
  // wrap to a small or negative number.
  return static_cast<int>(std::clamp<std::int64_t>(asked, kMinLongEdge, kMaxLongEdge));
}

PixelBuffer downscale(PixelBuffer image, int longEdge) {
  const int longer = std::max(image.width(), image.height());
  if (longEdge <= 0 || longer <= longEdge) return image;
  const double scale = static_cast<double>(longEdge) / longer;
  // Rounding could reach zero on a very thin image: 3000 x 1 at a long edge of 1440 has the scale
  // 0.48, and its height of 0.48 would round to 0.
  const int width = std::max(1, static_cast<int>(std::lround(scale * image.width())));
  const int height = std::max(1, static_cast<int>(std::lround(scale * image.height())));
  std::optional<PixelBuffer> smaller = PixelBuffer::create(width, height);
  if (!smaller || !orv::image::drawScaledBGRA(image, *smaller, {0, 0, width, height})) {
    // The image stays at full size here, and the reply remains correct because its sizes are read
    // from the buffer that is encoded, not from the request.
    return image;
  }
  return std::move(*smaller);
}

orv::json::Value encodedImageReply(PixelBuffer image, const ScreenshotRequest& request) {
  const PixelBuffer scaled = downscale(std::move(image), requestedLongEdge(request));
  const std::optional<std::vector<std::uint8_t>> png = orv::image::encodePNG(scaled);
  if (!png || png->empty()) throw HelperError::failed("PNG encode failed");
  orv::json::Value reply{{"width_px", scaled.width()},
                         {"height_px", scaled.height()},
                         {"bytes", static_cast<std::int64_t>(png->size())}};
  if (request.inlinePng) reply["png_b64"] = orv::image::base64Encode(*png);
  return reply;
}

orv::json::Value doScreenshot(HelperContext& context, const CaptureDeps& deps,
                              const ScreenshotRequest& request) {
  const orv::desktop::Desktop& desktop = context.desktop;
  // Checked first, so that a missing grant gives its own error before any browser window is
  // judged.
  if (!desktop.grants.screenCapturePreflight()) throw screenRecordingMissingError();
  const HitTester windowServer(desktop);

  // The order is nested: judgement, window list, capture, window list, judgement. Both pairs must
  // enclose the capture, or a change during it would go unnoticed.
  const BrowserJudgement before = browserPagesAndRedactions(context, deps, true);
  const std::vector<WinInfo> windowsBefore = windowServer.onScreenWindows();
  // A failed or stalled capture leaves through an exception, so no partial reply is built.
  PixelBuffer image = captureMainDisplay(desktop, context.restart);
  const std::vector<WinInfo> windowsAfter = windowServer.onScreenWindows();
  BrowserJudgement after = browserPagesAndRedactions(context, deps, false);

  const std::vector<RedactRect> rects = rectsToPaint(before, after);
  if (!rects.empty()) {
    std::vector<Rect> pieces;
    for (const RedactRect& rect : rects) {
      // Each rectangle is cut against both window lists. A part covered in the first list but open
      // in the second is still painted, because the picture may show either state.
      for (const auto* windows : {&windowsBefore, &windowsAfter}) {
        const std::vector<Rect> visible = visibleParts(rect, *windows);
        pieces.insert(pieces.end(), visible.begin(), visible.end());
      }
    }
    // Painting comes before scaling, on the full-size image, so that shrinking cannot mix page
    // content into the edge of a grey area. A failure ends the op without an image.
    if (!redact(image, pieces, mainDisplayAX(desktop.displays))) throw unreadablePageError("browser");
  }

  orv::json::Value reply = encodedImageReply(std::move(image), request);
  reply["geometry"] = mainDisplayGeometry(desktop);
  reply["focused"] = focusedInfo(desktop);
  const ConfinementPolicy policy({desktop, context.hub}, request.allowedBundleIds);
  if (std::optional<std::string> note = offDisplayNote(policy)) reply["window_off_display"] = *note;
  // The pages reported are those of the second judgement, and the key is left out when there are
  // none.
  if (!after.pages.empty()) {
    orv::json::Value pages = orv::json::Value::array();
    for (orv::json::Value& page : after.pages) pages.push_back(std::move(page));
    reply["browser_pages"] = std::move(pages);
  }
  return reply;
}

}  // namespace pilotd
