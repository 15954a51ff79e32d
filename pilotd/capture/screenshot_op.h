// The `screenshot` op: a PNG of the main display in which every browser area that might
// have shown a page outside the URL policy at the moment of capture is grey. The browser
// windows are judged once before and once after the capture; a window whose page or
// place changed in between is greyed at both places, and one that appeared only in the
// second judgement is greyed unless it was already found failing. Nothing ungreyed is
// ever returned: when painting fails the op fails.
#pragma once

#include "base/json/json.h"
#include "pilotd/capture/capture_deps.h"
#include "pilotd/core/helper_context.h"
#include "pilotd/protocol/requests.h"
#include "platform/image/pixel_buffer.h"

namespace pilotd {

/// The default, smallest and largest long edge of a screenshot, in pixels.
inline constexpr int kDefaultLongEdge = 1440;
inline constexpr int kMinLongEdge = 256;
inline constexpr int kMaxLongEdge = 2048;

/// PERMISSION_MISSING without the Screen Recording grant (a text without the code).
HelperError screenRecordingMissingError();

/// The request's `max_long_edge_px` when it is an integer, else 1440, kept to 256...2048.
int requestedLongEdge(const ScreenshotRequest& request);

/// The image shrunk so that its longer side is `longEdge` pixels (each side at least 1);
/// the image itself when it is no longer than that or `longEdge` is not positive, or
/// when the smaller picture cannot be made.
orv::image::PixelBuffer downscale(orv::image::PixelBuffer image, int longEdge);

/// Scales to the request's long edge and encodes as PNG: `width_px`, `height_px`,
/// `bytes`, and `png_b64` unless `inline` is the boolean false. "PNG encode failed"
/// when there is no PNG.
orv::json::Value encodedImageReply(orv::image::PixelBuffer image, const ScreenshotRequest& request);

/// The op, on the serial request queue with the request's URL policy installed.
orv::json::Value doScreenshot(HelperContext& context, const CaptureDeps& deps,
                              const ScreenshotRequest& request);

}  // namespace pilotd
