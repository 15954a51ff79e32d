// libavcodec's H.264 decoder, one access unit at a time, low delay.
#include "platform/h264/test_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cstring>

namespace orv::h264::test {

// Gives encoder tests both ends of a round trip: synthetic BGRA pictures to feed in, and a strict
// decoder whose packed planes can be read back as colours. decode hands one access unit to
// libavcodec, and receive then drains the pictures that are ready, so one call may append none or
// several. The context, packet and frame live as long as the Decoder and are reused by each call,
// so access units must arrive in stream order. The start-code splitter stands apart and needs no
// decoder.
std::array<int, 3> DecodedPicture::bgrAt(int column, int row) const {
  // A chroma sample covers two by two pixels and its row is (width + 1) / 2 long: at width 5,
  // column 4 of row 3 reads index 1 * 3 + 2 = 5.
  const auto chroma = static_cast<std::size_t>((row / 2) * ((width + 1) / 2) + column / 2);
  const double Y = y[static_cast<std::size_t>(row * width + column)] - 16.0;
  const double U = u[chroma] - 128.0;
  const double V = v[chroma] - 128.0;
  const auto clamp = [](double c) { return static_cast<int>(std::clamp(c, 0.0, 255.0)); };
  return {clamp(1.164 * Y + 2.018 * U), clamp(1.164 * Y - 0.391 * U - 0.813 * V),
          clamp(1.164 * Y + 1.596 * V)};
}
namespace {

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

std::vector<std::uint8_t> plane(const AVFrame* frame, int index, int width, int height) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    // Copied row by row because libavcodec may pad its rows, making linesize larger than the
    // width.
    std::memcpy(out.data() + static_cast<std::size_t>(row) * width,
                frame->data[index] + static_cast<std::ptrdiff_t>(row) * frame->linesize[index],
                width);
  }
  return out;
}

}  // namespace

Decoder::Decoder() {
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  context_ = avcodec_alloc_context3(codec);
  context_->thread_count = 1;
  context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // Without these flags the decoder would conceal damage and still report success.
  context_->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
  avcodec_open2(context_, codec, nullptr);
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
}

Decoder::~Decoder() {
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&context_);
}

std::string Decoder::decode(std::span<const std::uint8_t> accessUnit,
                            std::vector<DecodedPicture>& out) {
  // av_new_packet adds the zeroed padding that libavcodec may read past the end, which the
  // caller's span does not promise.
  if (av_new_packet(packet_, static_cast<int>(accessUnit.size())) < 0) return "no memory";
  std::memcpy(packet_->data, accessUnit.data(), accessUnit.size());
  const int sent = avcodec_send_packet(context_, packet_);
  // The decoder holds its own reference by now, so the packet is released whether or not sending
  // worked.
  av_packet_unref(packet_);
  if (sent < 0) return errorText(sent);
  return receive(out);
}

std::string Decoder::receive(std::vector<DecodedPicture>& out) {
  for (;;) {
    const int got = avcodec_receive_frame(context_, frame_);
    // EAGAIN only means that more input is needed, so it ends the loop as success.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return {};
    if (got < 0) return errorText(got);
    if (frame_->decode_error_flags != 0) return "picture decoded with errors";
    if (frame_->format != AV_PIX_FMT_YUV420P) return "unexpected pixel format";
    DecodedPicture picture;
    picture.width = frame_->width;
    picture.height = frame_->height;
    const int cw = (frame_->width + 1) / 2;
    const int ch = (frame_->height + 1) / 2;
    picture.y = plane(frame_, 0, frame_->width, frame_->height);
    picture.u = plane(frame_, 1, cw, ch);
    picture.v = plane(frame_, 2, cw, ch);
    out.push_back(std::move(picture));
    av_frame_unref(frame_);
  }
}

}  // namespace orv::h264::test

namespace orv::h264::test {

image::PixelBuffer movingPicture(int width, int height, int frame) {
  image::PixelBuffer picture = *image::PixelBuffer::create(width, height);
  // At 64x48 the block is 12 wide and bx wraps at 53, so frame 8 puts it at column 56 % 53 = 3,
  // row 24.
  const int block = std::max(2, std::min(width, height) / 4);
  const int bx = (frame * 7) % std::max(1, width - block + 1);
  const int by = (frame * 3) % std::max(1, height - block + 1);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture.row(y);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 4;
      const bool stripe = (y / 6) % 3 == 0 && (x * 13 + y * 7) % 11 < 5;
      const bool inBlock = x >= bx && x < bx + block && y >= by && y < by + block;
      p[0] = inBlock ? 40 : static_cast<std::uint8_t>(stripe ? 30 : 200 + x % 40);
      p[1] = inBlock ? 160 : static_cast<std::uint8_t>(stripe ? 30 : 180 + y % 60);
      p[2] = inBlock ? 220 : static_cast<std::uint8_t>(stripe ? 30 : 170 + (x + y) % 70);
      p[3] = 255;
    }
  }
  return picture;
}

image::PixelBuffer solidPicture(int width, int height, std::uint8_t b, std::uint8_t g,
                                std::uint8_t r) {
  image::PixelBuffer picture = *image::PixelBuffer::create(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = picture.row(y) + static_cast<std::ptrdiff_t>(x) * 4;
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
  }
  return picture;
}

std::vector<std::vector<std::uint8_t>> nalUnitsAfterFourByteStartCodes(
    std::span<const std::uint8_t> s) {
  // Inside a NAL unit, emulation prevention keeps 00 00 01 from ever appearing, so every
  // 00 00 01 is a start code; each must have a fourth 00 in front.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      // Testing i == 0 first keeps s[i - 1] inside the span.
      if (i == 0 || s[i - 1] != 0) return {};
      starts.push_back(i + 3);
    }
  }
  if (starts.empty() || starts.front() != 4) return {};
  std::vector<std::vector<std::uint8_t>> units;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    // Stops before the next unit's four-byte start code: with starts at 4 and 10, the first unit
    // is bytes 4 and 5.
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 4 : s.size();
    units.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                       s.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return units;
}

}  // namespace orv::h264::test
