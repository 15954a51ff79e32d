// Test-only: an H.264 decoder (libavcodec) that says whether an Annex-B stream decodes
// cleanly, and what pictures come out. Errors are strict (AV_EF_EXPLODE): a stream the
// decoder would conceal counts as broken. Also the pictures encoder tests feed in, and
// a reader of Annex-B NAL units. Never linked into a program.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/image/pixel_buffer.h"

struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace orv::h264::test {

/// One decoded picture, planes packed without padding.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> y;  ///< width x height
  std::vector<std::uint8_t> u;  ///< (width + 1) / 2 x (height + 1) / 2
  std::vector<std::uint8_t> v;

  /// Blue, green and red of the pixel in `column`, `row`, as BT.601 limited range (how
  /// libyuv feeds the encoder) converts back.
  std::array<int, 3> bgrAt(int column, int row) const;
};

/// A BGRA picture like a busy window: a gradient, text-like stripes and a block that
/// moves with `frame`, so consecutive pictures differ as a live window's do.
image::PixelBuffer movingPicture(int width, int height, int frame);

/// A picture of one colour.
image::PixelBuffer solidPicture(int width, int height, std::uint8_t b, std::uint8_t g,
                                std::uint8_t r);

/// The NAL units of an Annex-B stream: what follows each start code up to the next.
/// Empty when the stream does not begin with 00 00 00 01 or a start code is short
/// (00 00 01 without the fourth byte in front).
std::vector<std::vector<std::uint8_t>> nalUnitsAfterFourByteStartCodes(
    std::span<const std::uint8_t> stream);

class Decoder {
 public:
  Decoder();
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  /// Decodes one access unit; the pictures it completes are appended to `out`. Empty
  /// on success, else the decoder's error.
  std::string decode(std::span<const std::uint8_t> accessUnit, std::vector<DecodedPicture>& out);

 private:
  std::string receive(std::vector<DecodedPicture>& out);

  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
};

}  // namespace orv::h264::test
