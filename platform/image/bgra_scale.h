// Drawing one BGRA picture scaled into a rectangle of another, with libyuv's box and
// bilinear filters (ARGBScale; libyuv's "ARGB" is the byte order blue, green, red,
// alpha). Pixels outside the rectangle are left as they are.
//
// Measured with libyuv 2023-01: every filtered scale other than an exact halving comes
// out up to 1% darker (a plain 200 becomes 198, 255 becomes 253); black stays black.
// Nearest-pixel scaling keeps the values but breaks up text, which matters more in a
// preview.
#pragma once

#include "platform/image/pixel_buffer.h"

namespace orv::image {

/// A rectangle of whole pixels, origin at the top left of the picture.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

/// Draws all of `source` scaled to exactly `into`, inside `target`. False, with
/// `target` untouched, when either buffer is not BGRA or `into` is empty or does not
/// lie wholly inside `target`.
bool drawScaledBGRA(const PixelBuffer& source, PixelBuffer& target, PixelRect into);

}  // namespace orv::image
