// Opaque rectangle fills.
#include "platform/image/fill_rect.h"

#include <algorithm>
#include <cmath>

namespace orv::image {

// Paints each pixel that a fractional rectangle touches, by turning its edges into whole-pixel
// bounds cut to the picture and writing the rows directly.
bool fillRectOutward(PixelBuffer& picture, double x, double y, double width, double height,
                     Rgb colour) {
  if (picture.format() != PixelFormat::bgra32) return false;
  // NaN or infinity paints nothing but still counts as success.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) {
    return true;
  }
  // With x 10.5 and width -3 the edges are 7.5 and 10.5, so columns 7 to 10 are painted. Clipping
  // before the int casts keeps them in range.
  const double left = std::max(0.0, std::floor(std::min(x, x + width)));
  const double top = std::max(0.0, std::floor(std::min(y, y + height)));
  const double right = std::min<double>(picture.width(), std::ceil(std::max(x, x + width)));
  const double bottom = std::min<double>(picture.height(), std::ceil(std::max(y, y + height)));
  if (right <= left || bottom <= top) return true;
  const std::uint8_t pixel[4] = {colour.blue, colour.green, colour.red, 255};
  for (int row = static_cast<int>(top); row < static_cast<int>(bottom); ++row) {
    std::uint8_t* p = picture.row(row) + static_cast<std::size_t>(left) * 4;
    for (int column = static_cast<int>(left); column < static_cast<int>(right); ++column, p += 4) {
      std::copy_n(pixel, 4, p);
    }
  }
  return true;
}

}  // namespace orv::image
