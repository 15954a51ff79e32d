// The pictures a preview makes itself, besides or instead of captured ones: a still
// scaled to fit a picture size and centred on black, an all-black picture, and a copy
// of a picture with rectangles painted black. All are BGRA pixel buffers; each function
// gives nothing when a buffer cannot be made.
#pragma once

#include <optional>
#include <span>

#include "platform/desktop/geometry.h"
#include "platform/image/pixel_buffer.h"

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

}  // namespace pilotd
