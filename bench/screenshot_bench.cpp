// The screenshot path after the capture: grey paint over blocked pages, shrinking a 2x
// capture of a 1440 x 900 point display to a 1440-pixel long edge, PNG and base64. The
// reference in the same run is the same path with libpng's simplified API at its
// default settings in place of our encoder; `x_reference` is our time over its time,
// `size_x_reference` our PNG's size over its size.
#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>
#include <random>

#include "pilotd/capture/redaction.h"
#include "pilotd/capture/screenshot_op.h"
#include "platform/image/base64.h"
#include "platform/image/png_codec.h"

namespace {

using Clock = std::chrono::steady_clock;
using orv::desktop::Rect;
using orv::image::PixelBuffer;

// A desktop-like capture: a gradient background, flat windows with title bars and lines
// of glyph-like noise.
PixelBuffer desktopCapture(int width, int height) {
  PixelBuffer picture = *PixelBuffer::create(width, height);
  // The fixed seed gives the same noise in each run, which keeps PNG sizes comparable between
  // runs.
  std::mt19937 rng(7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = picture.row(y) + x * 4;
      // Bytes are in the order blue, green, red, alpha. At 2880 x 1800 the gradients end at 80 +
      // 112 = 192 and 60 + 119 = 179, so they stay within a byte.
      p[0] = static_cast<std::uint8_t>(80 + y / 16), p[1] = static_cast<std::uint8_t>(60 + x / 24);
      p[2] = 120, p[3] = 255;
    }
  }
  struct Window {
    int x, y, w, h;
    std::uint8_t shade;
  };
  // Positions are in pixels of the 2x capture. Later windows paint over earlier ones, so the order
  // decides what is visible.
  for (const Window& w : {Window{80, 60, 1400, 1200, 245}, Window{1200, 400, 1560, 1040, 250},
                          Window{200, 1000, 1000, 700, 232}}) {
    for (int y = w.y; y < std::min(height, w.y + w.h); ++y) {
      const std::uint8_t shade = y < w.y + 56 ? 210 : w.shade;
      for (int x = w.x; x < std::min(width, w.x + w.w); ++x) {
        std::uint8_t* p = picture.row(y) + x * 4;
        p[0] = p[1] = p[2] = shade;
      }
    }
    for (int line = w.y + 80; line + 22 < std::min(height, w.y + w.h); line += 36) {
      for (int x = w.x + 20; x < std::min(width, w.x + w.w) - 20; ++x) {
        // Columns fall into cells of 14 pixels and the ninth cell stays blank: 112 pixels of
        // noise, then a gap of 14, like spaces between words.
        if ((x / 14) % 9 == 8) continue;
        for (int y = line; y < line + 22; ++y) {
          // About a third of the pixels are painted. The shade takes a second draw, so changing
          // the order or number of draws changes the rest of the picture.
          if (rng() % 3 != 0) continue;
          std::uint8_t* p = picture.row(y) + x * 4;
          p[0] = p[1] = p[2] = static_cast<std::uint8_t>(rng() % 140);
        }
      }
    }
  }
  return picture;
}

// `screenshotPath` paints on its picture and gives it away to be shrunk, so each pass needs its
// own copy. The single `memcpy` relies on equal sizes having equal row lengths.
PixelBuffer copyOf(const PixelBuffer& source) {
  PixelBuffer copy = *PixelBuffer::create(source.width(), source.height());
  std::memcpy(copy.baseAddress(), source.baseAddress(), source.bytesPerRow() * source.height());
  return copy;
}

std::vector<std::uint8_t> libpngDefaults(const PixelBuffer& picture) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(picture.width()) * picture.height() * 3);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const std::uint8_t* s = picture.row(y) + x * 4;
      std::uint8_t* d = &rgb[(static_cast<std::size_t>(y) * picture.width() + x) * 3];
      // Swaps blue and red for libpng's RGB order and leaves alpha out.
      d[0] = s[2], d[1] = s[1], d[2] = s[0];
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width());
  image.height = static_cast<png_uint_32>(picture.height());
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no buffer, this call reports the size needed; the next one writes the PNG.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), picture.width() * 3, nullptr);
  std::vector<std::uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), picture.width() * 3, nullptr);
  out.resize(size);
  return out;
}

// In points, not pixels. At two pixels a point the first is 1560 x 1040 at (1200, 400), exactly
// the second window of `desktopCapture`; the second lies within the third window.
const std::vector<Rect> kBlocked = {{{600, 200}, {780, 520}}, {{100, 500}, {300, 200}}};

// One pass of the path; the PNG's size.
template <typename Encode>
std::size_t screenshotPath(const PixelBuffer& capture, Encode encode) {
  PixelBuffer image = copyOf(capture);
  // Painting comes before shrinking, because scaling first would blend blocked pixels into their
  // neighbours along the edges.
  pilotd::redact(image, kBlocked, {{0, 0}, {1440, 900}});
  const PixelBuffer scaled = pilotd::downscale(std::move(image), 1440);
  const std::vector<std::uint8_t> png = encode(scaled);
  const std::string text = orv::image::base64Encode(png);
  benchmark::DoNotOptimize(text.data());
  return png.size();
}

// The time includes copying, painting, shrinking and base64 for both encoders, so the ratio here
// is closer to 1 than that of the encoders alone.
template <typename Encode>
double seconds(const PixelBuffer& capture, Encode encode, std::size_t& size) {
  const Clock::time_point start = Clock::now();
  size = screenshotPath(capture, encode);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void screenshotAt1440(benchmark::State& state) {
  const PixelBuffer capture = desktopCapture(2880, 1800);
  const auto ours = [](const PixelBuffer& p) { return *orv::image::encodePNG(p); };
  double oursTotal = 0, referenceTotal = 0;
  std::size_t oursSize = 0, referenceSize = 0;
  // Both paths run in each iteration, so a change in machine speed touches both totals. Only our
  // time is reported as the iteration's.
  for (auto _ : state) {
    const double mine = seconds(capture, ours, oursSize);
    state.SetIterationTime(mine);
    oursTotal += mine;
    referenceTotal += seconds(capture, libpngDefaults, referenceSize);
  }
  state.counters["png_bytes"] = static_cast<double>(oursSize);
  state.counters["reference_ms"] = 1000 * referenceTotal / static_cast<double>(state.iterations());
  // Below 1 means ours is faster: 30 ms against 60 ms gives 0.5.
  state.counters["x_reference"] = oursTotal / referenceTotal;
  state.counters["size_x_reference"] = static_cast<double>(oursSize) / static_cast<double>(referenceSize);
}
// The two seconds are counted in manual time, so the reference passes make the run longer than
// that.
BENCHMARK(screenshotAt1440)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

void pngEncode1440x900(benchmark::State& state) {
  // Shrunk once, outside the loop and without grey paint, so the loop compares encoding alone. The
  // reference's time includes its conversion to RGB.
  const PixelBuffer picture = pilotd::downscale(desktopCapture(2880, 1800), 1440);
  double oursTotal = 0, referenceTotal = 0;
  std::size_t oursSize = 0, referenceSize = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    oursSize = orv::image::encodePNG(picture)->size();
    const double mine = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(mine);
    oursTotal += mine;
    start = Clock::now();
    referenceSize = libpngDefaults(picture).size();
    referenceTotal += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["x_reference"] = oursTotal / referenceTotal;
  state.counters["size_x_reference"] = static_cast<double>(oursSize) / static_cast<double>(referenceSize);
}
BENCHMARK(pngEncode1440x900)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
