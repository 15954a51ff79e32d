// What a preview picture costs to encode: the preview encoder on x264 (BGRA to I420
// conversion, encoding, Annex-B rewriting) per 720p and per 1080p picture of a busy
// window at 30 frames per second, beside a reference measured in the same run: bare
// x264 with the same settings on pictures already in I420, reported as a ratio.
#include <benchmark/benchmark.h>
#include <libyuv/convert_from_argb.h>

#include <chrono>
#include <vector>

#include "pilotd/preview/h264_encoder.h"
#include "platform/h264/test_decoder.h"
#include "platform/h264/x264_session.h"

extern "C" {
#include <x264.h>
}

namespace {

using Clock = std::chrono::steady_clock;
using orv::image::PixelBuffer;

constexpr int kFps = 30;
constexpr int kPictures = 30;
/// Pictures encoded for the reference, two key frames among them.
constexpr int kReferencePictures = 120;

std::vector<PixelBuffer> pictures(int width, int height) {
  std::vector<PixelBuffer> out;
  for (int i = 0; i < kPictures; ++i) {
    out.push_back(orv::h264::test::movingPicture(width, height, i));
  }
  return out;
}

/// Bare x264 with the backend's settings written out again (the reference must not go
/// through the code it measures), fed I420 pictures; seconds per picture. Key
/// frames are forced every 2 s of pictures, as the preview's interval does.
double referenceSecondsPerPicture(const std::vector<PixelBuffer>& bgra) {
  const int width = bgra[0].width();
  const int height = bgra[0].height();
  x264_param_t param;
  x264_param_default_preset(&param, "ultrafast", "zerolatency");
  param.i_log_level = X264_LOG_NONE;
  param.i_threads = 1;
  param.i_width = width;
  param.i_height = height;
  param.i_csp = X264_CSP_I420;
  param.b_vfr_input = 0;
  param.i_fps_num = kFps;
  param.i_fps_den = 1;
  param.i_keyint_max = X264_KEYINT_MAX_INFINITE;
  const int kbps = static_cast<int>(pilotd::previewBitRate(width, height, kFps) / 1000);
  param.rc.i_rc_method = X264_RC_ABR;
  param.rc.i_bitrate = kbps;
  param.rc.i_vbv_max_bitrate = kbps;
  param.rc.i_vbv_buffer_size = kbps;
  param.b_repeat_headers = 0;
  param.b_annexb = 0;
  x264_param_apply_profile(&param, "baseline");
  std::vector<x264_picture_t> i420(bgra.size());
  for (std::size_t i = 0; i < bgra.size(); ++i) {
    x264_picture_alloc(&i420[i], X264_CSP_I420, width, height);
    x264_image_t& p = i420[i].img;
    libyuv::ARGBToI420(bgra[i].baseAddress(), static_cast<int>(bgra[i].bytesPerRow()), p.plane[0],
                       p.i_stride[0], p.plane[1], p.i_stride[1], p.plane[2], p.i_stride[2], width,
                       height);
  }
  x264_t* encoder = x264_encoder_open(&param);
  x264_nal_t* nals = nullptr;
  int count = 0;
  x264_picture_t out;
  const Clock::time_point start = Clock::now();
  for (int n = 0; n < kReferencePictures; ++n) {
    x264_picture_t& in = i420[static_cast<std::size_t>(n) % i420.size()];
    in.i_type = n % (2 * kFps) == 0 ? X264_TYPE_IDR : X264_TYPE_AUTO;
    in.i_pts = n;
    benchmark::DoNotOptimize(x264_encoder_encode(encoder, &nals, &count, &in, &out));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  x264_encoder_close(encoder);
  for (x264_picture_t& p : i420) x264_picture_clean(&p);
  return seconds / kReferencePictures;
}

void encodePreviewPicture(benchmark::State& state) {
  const auto width = static_cast<int>(state.range(0));
  const auto height = static_cast<int>(state.range(1));
  const std::vector<PixelBuffer> input = pictures(width, height);
  const double reference = referenceSecondsPerPicture(input);

  std::int64_t bytes = 0;
  pilotd::H264Encoder encoder(std::make_shared<orv::h264::X264Backend>(), kFps,
                              [&](pilotd::Bytes unit, bool, const orv::json::Value&) {
                                bytes += static_cast<std::int64_t>(unit.size());
                              });
  const orv::json::Value header = {{"stream_id", "p1"}};
  std::size_t n = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    encoder.encode(input[n % input.size()], static_cast<double>(n) / kFps, header);
    ++n;
  }
  const double ours =
      std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(n);
  state.counters["reference_ms"] = reference * 1e3;
  state.counters["x_reference"] = ours / reference;
  state.counters["kbit_per_s"] =
      static_cast<double>(bytes) * 8 / 1000 / (static_cast<double>(n) / kFps);
}
BENCHMARK(encodePreviewPicture)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
