// Making pixel buffers: the size check, row padding and zero fill.
#include "platform/image/pixel_buffer.h"

#include <new>

namespace orv::image {

// Checks the size, pads the rows and allocates zeroed memory, turning a failed allocation into
// nullopt.
std::optional<PixelBuffer> PixelBuffer::create(int width, int height, PixelFormat format) {
  if (width < 1 || height < 1 || width > kMaxPixelBufferSide || height > kMaxPixelBufferSide) {
    return std::nullopt;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  // Rounds up to the next multiple of kRowAlignment: 17 pixels need 68 bytes and get 128, while 16
  // need exactly 64.
  const std::size_t bytesPerRow = (rowBytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
  try {
    std::vector<std::uint8_t> bytes(bytesPerRow * static_cast<std::size_t>(height));
    return PixelBuffer(width, height, format, bytesPerRow, std::move(bytes));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace orv::image
