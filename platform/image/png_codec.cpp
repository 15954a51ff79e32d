// PNG through libpng: writing with a fixed filter and a low zlib level, reading through
// the simplified API.
#include "platform/image/png_codec.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>

namespace orv::image {
namespace {

constexpr int kZlibLevel = 2;

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

// Holds the write structs so a longjmp out of libpng still frees them.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

// libpng reports errors by longjmp; rows converted for it live outside the jump's reach.
bool writeRows(PngWriter& writer, const PixelBuffer& picture, std::vector<std::uint8_t>& out,
               std::vector<std::uint8_t>& rgbRow) {
  if (setjmp(png_jmpbuf(writer.png))) return false;
  png_set_write_fn(writer.png, &out, appendToVector, flushNothing);
  png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(picture.width()),
               static_cast<png_uint_32>(picture.height()), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Trying every filter on every row costs most of the defaults' time; "sub" alone suits
  // screen content (flat runs along a row) as well.
  png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(writer.png, kZlibLevel);
  png_write_info(writer.png, writer.info);
  for (int y = 0; y < picture.height(); ++y) {
    const std::uint8_t* source = picture.row(y);
    for (int x = 0; x < picture.width(); ++x) {
      rgbRow[3 * x] = source[4 * x + 2];
      rgbRow[3 * x + 1] = source[4 * x + 1];
      rgbRow[3 * x + 2] = source[4 * x];
    }
    png_write_row(writer.png, rgbRow.data());
  }
  png_write_end(writer.png, nullptr);
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodePNG(const PixelBuffer& picture) {
  if (picture.format() != PixelFormat::bgra32) return std::nullopt;
  PngWriter writer;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (writer.png == nullptr) return std::nullopt;
  writer.info = png_create_info_struct(writer.png);
  if (writer.info == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(picture.width()) * picture.height() / 4 + 1024);
  std::vector<std::uint8_t> rgbRow(static_cast<std::size_t>(picture.width()) * 3);
  if (!writeRows(writer, picture, out, rgbRow)) return std::nullopt;
  return out;
}

std::optional<PixelBuffer> decodePNG(std::span<const std::uint8_t> file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) return std::nullopt;
  if (image.width < 1 || image.height < 1 || image.width > kMaxPixelBufferSide ||
      image.height > kMaxPixelBufferSide) {
    png_image_free(&image);
    return std::nullopt;
  }
  std::optional<PixelBuffer> picture =
      PixelBuffer::create(static_cast<int>(image.width), static_cast<int>(image.height));
  if (!picture) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_BGRA;
  png_color opaqueBlack{0, 0, 0};
  if (png_image_finish_read(&image, &opaqueBlack, picture->baseAddress(),
                            static_cast<png_int_32>(picture->bytesPerRow()), nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

}  // namespace orv::image
