// Time-limited waits on the asynchronous capture calls of a still.
#include "pilotd/preview/preview_stills.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "base/dispatch/one_shot.h"
#include "pilotd/core/helper_error.h"

namespace pilotd {

using orv::desktop::ContentFilter;
using orv::desktop::ShareableContent;

namespace {

// What an asynchronous capture call hands back: its value, or none and an error.
template <typename T>
using Handback = orv::dispatch::OneShot<std::pair<std::optional<T>, std::string>>;

// A still at the filter's content size and scale, without cursor or shadow.
orv::desktop::StreamConfiguration stillConfiguration(const ContentFilter& filter) {
  orv::desktop::StreamConfiguration c;
  // Points times scale, rounded to the nearest pixel: 640.4 points at scale 2 give 1281. The floor
  // of 1 keeps an empty content rectangle from asking for an image without pixels. Unlike the
  // sizes from `previewSize`, these may be odd and have no cap.
  c.width = std::max(1, static_cast<int>(std::lround(filter.contentRect.size.width *
                                                     filter.pointPixelScale)));
  c.height = std::max(1, static_cast<int>(std::lround(filter.contentRect.size.height *
                                                      filter.pointPixelScale)));
  c.showsCursor = false;
  // Set only for a filter on a single window; other kinds of filter leave it false.
  c.ignoreShadowsSingleWindow = filter.kind == ContentFilter::Kind::window;
  c.bestResolution = true;
  return c;
}

}  // namespace

ContentFilter previewFilterFromContent(
    orv::desktop::ScreenCapture& capture, bool onScreenWindowsOnly,
    orv::dispatch::Duration timeout,
    const std::string& timeoutMessage,
    std::function<ContentFilter(const ShareableContent&)> make) {
  // The callback keeps its own copy of the handback, so an answer that comes after the time-out
  // still has somewhere to go once this function has returned.
  const auto handback = Handback<ShareableContent>::make();
  capture.shareableContent(false, onScreenWindowsOnly,
                           [handback](std::optional<ShareableContent> content, std::string error) {
                             handback->set({std::move(content), std::move(error)});
                           });
  // Blocks the calling thread for up to `timeout`. The result has two layers: nothing at all means
  // that time ran out, and a pair without a value means that the platform answered with an error.
  auto got = handback->wait(timeout);
  if (!got) throw HelperError::failed(timeoutMessage);
  if (!got->first) throw HelperError::failed("capture failed: " + got->second);
  // `make` runs on the calling thread after the wait, so its own time is not limited by `timeout`,
  // and what it throws reaches the caller unchanged.
  return make(*got->first);
}

orv::image::PixelBuffer previewCaptureImage(orv::desktop::ScreenCapture& capture,
                                            const ContentFilter& filter,
                                            orv::dispatch::Duration timeout) {
  const auto handback = Handback<orv::image::PixelBuffer>::make();
  // The configuration is derived from the same filter that is captured, so the image has the
  // proportions of that filter's content.
  capture.captureImage(filter, stillConfiguration(filter),
                       [handback](std::optional<orv::image::PixelBuffer> image, std::string error) {
                         handback->set({std::move(image), std::move(error)});
                       });
  auto got = handback->wait(timeout);
  if (!got) throw HelperError::failed("the capture took too long");
  if (!got->first) throw HelperError::failed("capture failed: " + got->second);
  // The image is moved out of the handback's result, which spares a copy of its pixels.
  return std::move(*got->first);
}

}  // namespace pilotd
