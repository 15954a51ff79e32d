// BGRA scaling through libyuv.
#include "platform/image/bgra_scale.h"

#include <libyuv/scale_argb.h>

namespace orv::image {

bool drawScaledBGRA(const PixelBuffer& source, PixelBuffer& target, PixelRect into) {
  if (source.format() != PixelFormat::bgra32 || target.format() != PixelFormat::bgra32) {
    return false;
  }
  if (into.width < 1 || into.height < 1 || into.x < 0 || into.y < 0 ||
      into.x > target.width() - into.width || into.y > target.height() - into.height) {
    return false;
  }
  std::uint8_t* origin = target.row(into.y) + static_cast<std::size_t>(into.x) * 4;
  // Box filtering averages every source pixel when shrinking a large capture; libyuv
  // falls back to bilinear when growing.
  return libyuv::ARGBScale(source.baseAddress(), static_cast<int>(source.bytesPerRow()),
                           source.width(), source.height(), origin,
                           static_cast<int>(target.bytesPerRow()), into.width, into.height,
                           libyuv::kFilterBox) == 0;
}

}  // namespace orv::image
