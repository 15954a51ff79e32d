// Painting what a window shows (window_art.h) into a BGRA picture, and the pointer over
// a display's picture.
//
// The fill and the band are painted exactly as before a tree was drawn: whole pixels of
// the window's colours. Over them cairo draws, without antialiasing, the title bar and
// the elements in a small set of neutral colours plus one accent, so every pixel of a
// picture is either one of the window's own colours or one of that set: a test that
// counts a colour exactly still can, and no drawn pixel is the grey of a greyed
// screenshot or the black of a blacked-out preview. Elements cover only their frames;
// text areas and rows draw over the fill without a box, so the fill stays visible over
// most of a window.
#pragma once

#include <cstdint>

#include "platform/image/pixel_buffer.h"
#include "platform/sim/window_art.h"

namespace orv::sim {

/// Fills the pixel rectangle [x0, x1) x [y0, y1), cut to the buffer, with an opaque
/// colour 0xRRGGBB.
void fillPixels(image::PixelBuffer& buffer, int x0, int y0, int x1, int y1, std::uint32_t rgb);

/// Paints the window into the pixel rectangle [x0, x1) x [y0, y1) of the buffer (cut to
/// the buffer), its points scaled to that rectangle.
void paintWindow(image::PixelBuffer& buffer, const WindowArt& art, int x0, int y0, int x1,
                 int y1);

/// Paints the pointer's arrow with its tip at pixel (x, y), `scale` pixels to a point.
void paintPointer(image::PixelBuffer& buffer, double x, double y, double scale);

}  // namespace orv::sim
