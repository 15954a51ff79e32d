// PNG files of BGRA pictures: 8-bit RGB without alpha (screenshots are opaque), and
// reading them back into BGRA for the tests and tools that check what was sent.
//
// The encoder is tuned for screenshots rather than left at libpng's defaults: one fixed
// row filter ("sub") instead of trying all five on every row, and zlib level 2. On a
// 1440x900 desktop-like picture this took about a sixth of the defaults' time for files
// about a quarter smaller (bench/screenshot_bench.cpp measures it against the defaults).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/image/pixel_buffer.h"

namespace orv::image {

/// The picture as a PNG file: 8-bit RGB, alpha dropped. Nothing for a buffer that is
/// not BGRA or when libpng fails.
std::optional<std::vector<std::uint8_t>> encodePNG(const PixelBuffer& picture);

/// A PNG file read into an opaque BGRA buffer (any bit depth, palette, grey or alpha
/// form is expanded; alpha is dropped). Nothing for bytes that are not a PNG file of a
/// size a buffer can have.
std::optional<PixelBuffer> decodePNG(std::span<const std::uint8_t> file);

}  // namespace orv::image
