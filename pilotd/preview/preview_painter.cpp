// Black and painted preview pictures.
#include "pilotd/preview/preview_painter.h"

#include "pilotd/preview/preview_display_blackout.h"
#include "pilotd/preview/preview_pictures.h"

namespace pilotd {

using orv::desktop::Rect;
using orv::image::PixelBuffer;

const PixelBuffer* PreviewPainter::black(int width, int height) {
  if (black_ && black_->width() == width && black_->height() == height) return &*black_;
  black_ = blackPixelBuffer(width, height);
  return black_ ? &*black_ : nullptr;
}

std::shared_ptr<PixelBuffer> PreviewPainter::painted(const PixelBuffer& picture,
                                                     const std::vector<Rect>& paint) {
  std::shared_ptr<PixelBuffer> copy = copies_.take(picture.width(), picture.height());
  if (copy && !paintCopy(picture, inPixels(paint, picture.width(), picture.height()), *copy))
    copy.reset();
  return copy;
}

std::optional<PixelBuffer> PreviewPainter::paintedStill(const PixelBuffer& still,
                                                        const std::vector<Rect>& paint) const {
  return paintedCopy(still, inPixels(paint, still.width(), still.height()));
}

std::vector<Rect> PreviewPainter::inPixels(const std::vector<Rect>& paint, int width,
                                           int height) const {
  return displayPixels(paint, displays_.bounds(displays_.mainDisplayId()), width, height);
}

}  // namespace pilotd
