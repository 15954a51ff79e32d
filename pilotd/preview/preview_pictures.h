// The pictures a preview makes itself, besides or instead of captured ones: a still
// scaled to fit a picture size and centred on black, an all-black picture, and a copy
// of a picture with rectangles painted black. All are BGRA pixel buffers; each function
// gives nothing when a buffer cannot be made. A stream paints through its own
// `PreviewPainter`, from its queue only.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/desktop/displays.h"
#include "platform/image/pixel_buffer_pool.h"

namespace pilotd {

/// A width x height picture holding `image` scaled up or down to fit, centred, the
/// uncovered bands black; nothing when `image` is not BGRA or the size is not one a
/// buffer can have.
std::optional<orv::image::PixelBuffer> pixelBuffer(const orv::image::PixelBuffer& image, int width,
                                                   int height);

/// An all-black width x height picture.
std::optional<orv::image::PixelBuffer> blackPixelBuffer(int width, int height);

/// A copy of the BGRA `source` with every rectangle (pixels, origin at the top left,
/// rounded outward to whole pixels, cut to the picture) painted black; nothing for a
/// source that is not BGRA.
std::optional<orv::image::PixelBuffer> paintedCopy(const orv::image::PixelBuffer& source,
                                                   std::span<const orv::desktop::Rect> rects);
/// `paintedCopy` into `copy`, a BGRA buffer of the source's size (from a pool); false
/// when either is not BGRA or the sizes differ.
bool paintCopy(const orv::image::PixelBuffer& source, std::span<const orv::desktop::Rect> rects,
               orv::image::PixelBuffer& copy);

/// The pictures of one stream: its black picture, kept while it shows black, and copies
/// of display pictures with the windows they must not show painted black.
class PreviewPainter {
 public:
  explicit PreviewPainter(const orv::desktop::Displays& displays) : displays_(displays) {}

  /// An all-black width x height picture, kept for the next black one; nullptr when none
  /// can be made.
  const orv::image::PixelBuffer* black(int width, int height);
  /// Lets the black picture go: a stream that shows again needs none until it blacks out.
  void dropBlack() { black_.reset(); }
  /// A pooled copy of a display picture with `paint` (global display points) black;
  /// nullptr when no copy can be made.
  std::shared_ptr<orv::image::PixelBuffer> painted(const orv::image::PixelBuffer& picture,
                                                   const std::vector<orv::desktop::Rect>& paint);
  /// A copy of a display still with `paint` black; none when no copy can be made.
  std::optional<orv::image::PixelBuffer> paintedStill(
      const orv::image::PixelBuffer& still, const std::vector<orv::desktop::Rect>& paint) const;

 private:
  /// `paint` as pixel rectangles of a width x height picture of the main display (not
  /// clipped: painting clips).
  std::vector<orv::desktop::Rect> inPixels(const std::vector<orv::desktop::Rect>& paint, int width,
                                           int height) const;

  const orv::desktop::Displays& displays_;
  std::optional<orv::image::PixelBuffer> black_;
  orv::image::PixelBufferPool copies_{1};
};

}  // namespace pilotd
