// The pictures a stream paints itself: the black picture of its size, kept while the
// stream shows black, and copies of display pictures with the windows they must not show
// painted black. Used from the stream's queue only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/desktop/displays.h"
#include "platform/image/pixel_buffer_pool.h"

namespace pilotd {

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
  /// `paint` as pixel rectangles of a width x height picture of the main display.
  std::vector<orv::desktop::Rect> inPixels(const std::vector<orv::desktop::Rect>& paint, int width,
                                           int height) const;

  const orv::desktop::Displays& displays_;
  std::optional<orv::image::PixelBuffer> black_;
  orv::image::PixelBufferPool copies_{1};
};

}  // namespace pilotd
