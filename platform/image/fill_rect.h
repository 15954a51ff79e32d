// Painting a rectangle of one colour into a BGRA picture, for greying what may not be
// shown.
#pragma once

#include <cstdint>

#include "platform/image/pixel_buffer.h"

namespace orv::image {

/// An opaque colour.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

/// Fills the rectangle (pixels, origin at the top left) with an opaque colour. Its
/// edges are rounded outward to whole pixels, so a partly covered pixel is painted, and
/// the rectangle is cut to the picture; a negative size counts from the other edge.
/// False for a buffer that is not BGRA.
bool fillRectOutward(PixelBuffer& picture, double x, double y, double width, double height,
                     Rgb colour);

}  // namespace orv::image
