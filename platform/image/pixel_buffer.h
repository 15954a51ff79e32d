// A picture in memory, shaped like a Core Video pixel buffer: a pixel format by its
// four-character code, a size in pixels and rows that may be padded (bytes per row is
// at least width * 4). Buffers are made zero-filled, so a new buffer is black and fully
// transparent.
//
// A buffer owns its pixels and is moved, never copied by accident: a 1080p picture is
// 8 MB. Making one fails (nullopt) rather than throwing when the size is out of range or
// memory runs out, as creating a Core Video buffer does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orv::image {

/// Pixel formats, by the four-character codes Core Video gives them.
enum class PixelFormat : std::uint32_t {
  /// Bytes blue, green, red, alpha ('BGRA'); the format of every picture the programs make.
  bgra32 = 0x42475241,
  /// Bytes alpha, red, green, blue (k32ARGBPixelFormat); what some sources hand over.
  argb32 = 0x00000020,
};

/// The largest side a buffer may have, in pixels.
inline constexpr int kMaxPixelBufferSide = 16384;
/// Rows start on this many bytes, as Core Video aligns them.
inline constexpr std::size_t kRowAlignment = 64;

class PixelBuffer {
 public:
  /// A zero-filled buffer of 4 bytes per pixel; nullopt when a side is not in
  /// 1...kMaxPixelBufferSide or the memory cannot be had.
  static std::optional<PixelBuffer> create(int width, int height,
                                           PixelFormat format = PixelFormat::bgra32);

  PixelBuffer(PixelBuffer&&) noexcept = default;
  PixelBuffer& operator=(PixelBuffer&&) noexcept = default;
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  [[nodiscard]] PixelFormat format() const { return format_; }
  [[nodiscard]] std::size_t bytesPerRow() const { return bytesPerRow_; }
  /// The first byte of row 0; rows follow each other bytesPerRow() apart.
  [[nodiscard]] std::uint8_t* baseAddress() { return bytes_.data(); }
  [[nodiscard]] const std::uint8_t* baseAddress() const { return bytes_.data(); }
  /// The first byte of row y (0 is the top row).
  [[nodiscard]] std::uint8_t* row(int y) { return bytes_.data() + bytesPerRow_ * y; }
  [[nodiscard]] const std::uint8_t* row(int y) const { return bytes_.data() + bytesPerRow_ * y; }

 private:
  PixelBuffer(int width, int height, PixelFormat format, std::size_t bytesPerRow,
              std::vector<std::uint8_t> bytes)
      : width_(width),
        height_(height),
        format_(format),
        bytesPerRow_(bytesPerRow),
        bytes_(std::move(bytes)) {}

  int width_;
  int height_;
  PixelFormat format_;
  std::size_t bytesPerRow_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace orv::image
