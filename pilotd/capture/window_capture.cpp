// Window stills behind time limits.
#include "pilotd/capture/window_capture.h"

#include <cmath>

#include "pilotd/capture/capture_handover.h"
#include "pilotd/core/helper_error.h"

namespace pilotd {

using orv::desktop::ContentFilter;
using orv::desktop::Desktop;
using orv::desktop::ShareableContent;
using orv::desktop::WindowId;
using orv::image::PixelBuffer;

namespace {

// Used when neither the display under the window nor the main display yields a scale.
constexpr double kFallbackScale = 2.0;

// Pixels per point, from the widths alone: a mode 2880 pixels wide on a display 1440 points wide
// gives 2.0. Zero means the scale is unknown, and callers test for it before use.
double displayScale(const orv::desktop::Displays& displays, orv::desktop::DisplayId id) {
  const orv::desktop::Rect bounds = displays.bounds(id);
  const auto pixels = displays.modePixelSize(id);
  // Written as a negated comparison so that a NaN width is turned away along with zero and
  // negative ones, before the division.
  if (!pixels || !(bounds.size.width > 0)) return 0;
  return static_cast<double>(pixels->width) / bounds.size.width;
}

// The window's messages, by who asks: the op names the snapshot to retake.
struct OwnerTexts {
  const char* notFound;
  const char* changedOwner;
};
constexpr OwnerTexts kOpTexts{"the window can't be captured (it may be on another Space)",
                              "the window changed owner; take a new ax_snapshot"};
constexpr OwnerTexts kPreviewTexts{"the window can't be captured (it may be on another Space)",
                                   "the window changed owner"};

// The window's single-window filter from the content, or the error the texts give.
std::optional<ContentFilter> filterFrom(const Desktop& desktop, const ShareableContent& content,
                                        WindowId windowID, pid_t pid, const OwnerTexts& texts,
                                        std::optional<HelperError>& error) {
  for (const auto& window : content.windows) {
    if (window.windowID != windowID) continue;
    // A window whose owner isn't known is treated like one owned by another process, since the
    // caller's pid can't be confirmed. Whenever no filter is returned `error` has been set, which
    // lets the callers dereference it unchecked.
    if (!window.owningPid || *window.owningPid != pid) {
      error = HelperError::failed(texts.changedOwner);
      return std::nullopt;
    }
    return orv::desktop::desktopIndependentWindowFilter(
        window, pointPixelScale(desktop.displays, window.frame));
  }
  error = HelperError::failed(texts.notFound);
  return std::nullopt;
}

}  // namespace

// Tries the display under the middle of the rectangle, then the main display, then the fixed
// fallback, so the result is always above zero. A window from x = 1000 that is 1000 points wide is
// judged at x = 1500, even if it starts on another display.
double pointPixelScale(const orv::desktop::Displays& displays, const orv::desktop::Rect& rect) {
  const orv::desktop::Point middle{rect.minX() + rect.size.width / 2,
                                   rect.minY() + rect.size.height / 2};
  if (const auto ids = displays.displaysAtPoint(middle, 1); ids && !ids->empty()) {
    if (const double scale = displayScale(displays, ids->front()); scale > 0) return scale;
  }
  if (const double scale = displayScale(displays, displays.mainDisplayId()); scale > 0) {
    return scale;
  }
  return kFallbackScale;
}

// Sizes the image in pixels, rounding halves up: 801 points at a scale of 1.5 are 1201.5, so 1202
// pixels. The lower bound of 1 keeps an empty or tiny window from asking for an image without
// width or height.
orv::desktop::StreamConfiguration windowCaptureConfig(const ContentFilter& filter) {
  orv::desktop::StreamConfiguration config;
  config.width = std::max(
      1, static_cast<int>(std::lround(filter.contentRect.size.width * filter.pointPixelScale)));
  config.height = std::max(
      1, static_cast<int>(std::lround(filter.contentRect.size.height * filter.pointPixelScale)));
  config.showsCursor = false;
  config.ignoreShadowsSingleWindow = true;
  config.bestResolution = true;
  return config;
}

// Lists the windows, builds the filter and takes the image in nested callbacks, while the calling
// thread waits on the handover. The single wait covers both steps, so a slow listing leaves less
// time for the image.
PixelBuffer captureWindow(Desktop desktop, RestartLatch& restart, WindowId windowID, pid_t pid,
                          std::chrono::milliseconds timeout) {
  const auto handover = CaptureHandover<PixelBuffer>::make();
  orv::desktop::ScreenCapture& capture = desktop.capture;
  capture.shareableContent(false, false, [handover, desktop, windowID, pid, &capture](
                                             std::optional<ShareableContent> content,
                                             std::string error) {
    // Each way out of the callbacks reports to the handover; a path that didn't would leave the
    // caller waiting until the timeout.
    if (!content) return handover->failWith(std::move(error));
    std::optional<HelperError> refused;
    const auto filter = filterFrom(desktop, *content, windowID, pid, kOpTexts, refused);
    if (!filter) return handover->fail(*refused);
    capture.captureImage(*filter, windowCaptureConfig(*filter),
                         [handover](std::optional<PixelBuffer> image, std::string failure) {
                           if (!image) return handover->failWith(std::move(failure));
                           handover->finish(std::move(image));
                         });
  });
  auto outcome = handover->wait(timeout);
  if (outcome.timedOut) {
    // The restart has to be requested before the throw, which leaves the function. Only this
    // overload asks for one; the two functions below just report their timeouts.
    restart.request();
    throw HelperError::failed(
        "window capture stalled; the desktop helper is restarting. Take the window screenshot "
        "again.");
  }
  // A refusal from `filterFrom` already has its full text, so it is handled ahead of the plain
  // errors, which get the "window capture failed" prefix.
  refuseIf(outcome.helperError);
  if (outcome.error) throw HelperError::failed("window capture failed: " + *outcome.error);
  if (outcome.value) return std::move(*outcome.value);
  throw HelperError::failed("window capture returned no image");
}

// Does the first half of the capture above and hands back the filter, so that a caller can take
// images with the overload below without listing the windows each time. Its refusals don't mention
// a snapshot to retake.
ContentFilter windowFilter(Desktop desktop, WindowId windowID, pid_t pid,
                           std::chrono::milliseconds timeout) {
  const auto handover = CaptureHandover<ContentFilter>::make();
  desktop.capture.shareableContent(
      false, false,
      [handover, desktop, windowID, pid](std::optional<ShareableContent> content,
                                         std::string error) {
        if (!content) return handover->failWith(std::move(error));
        std::optional<HelperError> refused;
        auto filter = filterFrom(desktop, *content, windowID, pid, kPreviewTexts, refused);
        if (!filter) return handover->fail(*refused);
        handover->finish(std::move(filter));
      });
  auto outcome = handover->wait(timeout);
  if (outcome.timedOut) throw HelperError::failed("the window's capture filter took too long");
  refuseIf(outcome.helperError);
  if (outcome.error) throw HelperError::failed("window capture failed: " + *outcome.error);
  if (outcome.value) return std::move(*outcome.value);
  throw HelperError::failed("window capture failed");
}

// Reads no window list and checks no owner; `windowFilter` does that when it makes the filter. The
// callback reports only plain errors, so there is no refusal to look for after the wait. The image
// size comes from the filter as given.
PixelBuffer captureWindow(Desktop desktop, const ContentFilter& filter,
                          std::chrono::milliseconds timeout) {
  const auto handover = CaptureHandover<PixelBuffer>::make();
  desktop.capture.captureImage(filter, windowCaptureConfig(filter),
                               [handover](std::optional<PixelBuffer> image, std::string error) {
                                 if (!image) return handover->failWith(std::move(error));
                                 handover->finish(std::move(image));
                               });
  auto outcome = handover->wait(timeout);
  if (outcome.timedOut) throw HelperError::failed("window capture took too long");
  if (outcome.error) throw HelperError::failed("window capture failed: " + *outcome.error);
  if (outcome.value) return std::move(*outcome.value);
  throw HelperError::failed("window capture returned no image");
}

// None covers a zero id, a failed query, an id that isn't in the list, and an entry lacking its
// owner or bounds, so a caller never gets half an answer.
std::optional<WindowOwnerAndBounds> windowOwnerAndBounds(const orv::desktop::WindowList& windows,
                                                         WindowId windowID) {
  if (windowID == 0) return std::nullopt;
  const auto list = windows.copyWindowInfo(orv::desktop::kWindowListOptionIncludingWindow, windowID);
  if (!list) return std::nullopt;
  for (const auto& entry : *list) {
    // The entry is matched by number rather than by taking the first one in the list.
    if (entry.number != windowID) continue;
    if (!entry.ownerPid || !entry.bounds) return std::nullopt;
    return WindowOwnerAndBounds{*entry.ownerPid, *entry.bounds};
  }
  return std::nullopt;
}

}  // namespace pilotd
