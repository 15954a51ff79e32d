// What a capture of the simulated desktop costs at preview size: reading what the Notes
// window of the built-in desktop draws (every stream does it on each look, under the
// world's lock), painting it afresh when it changed, handing out the kept picture when it
// did not, and a whole display; against filling a picture of the same size with one
// colour, all a capture did before windows drew their trees (`reference`).
#include <benchmark/benchmark.h>

#include "platform/sim/default_scene.h"
#include "platform/sim/sim_compositor.h"
#include "platform/sim/window_painter.h"
#include "tests/support/sim_fixture.h"

namespace {

using orv::desktop::ContentFilter;

// The Notes window (980 x 640 points) at the preview size of its 1280-pixel long edge.
constexpr int kWidth = 1280;
constexpr int kHeight = 836;
const ContentFilter kNotes{ContentFilter::Kind::window, 0, {}, 105, {{0, 0}, {980, 640}}, 2};
const ContentFilter kDisplay{ContentFilter::Kind::display, 1, {}, 0, {{0, 0}, {1512, 982}}, 2};

orv::sim::PictureArt notesArt(orv::test::SimFixture& desk) {
  return desk.sim.world().read(
      [](const orv::sim::WorldState& s) { return *orv::sim::pictureArt(s, kNotes, false); });
}

void describeWindow(benchmark::State& state) {
  orv::test::SimFixture desk(orv::sim::defaultSceneJson());
  for (auto _ : state) benchmark::DoNotOptimize(orv::sim::artPrint(notesArt(desk)));
}
BENCHMARK(describeWindow);

void paintChangedWindow(benchmark::State& state) {
  orv::test::SimFixture desk(orv::sim::defaultSceneJson());
  orv::sim::PictureArt art = notesArt(desk);
  auto& window = std::get<orv::sim::WindowArt>(art);
  for (auto _ : state) {
    ++window.contentSerial;  // a change: nothing kept fits
    benchmark::DoNotOptimize(orv::sim::composePicture(art, kWidth, kHeight));
  }
}
BENCHMARK(paintChangedWindow)->Unit(benchmark::kMillisecond);

void keptWindow(benchmark::State& state) {
  orv::test::SimFixture desk(orv::sim::defaultSceneJson());
  const orv::sim::PictureArt art = notesArt(desk);
  for (auto _ : state) benchmark::DoNotOptimize(orv::sim::composePicture(art, kWidth, kHeight));
}
BENCHMARK(keptWindow);

void paintDisplay(benchmark::State& state) {
  orv::test::SimFixture desk(orv::sim::defaultSceneJson());
  const orv::sim::PictureArt art = desk.sim.world().read(
      [](const orv::sim::WorldState& s) { return *orv::sim::pictureArt(s, kDisplay, false); });
  for (auto _ : state) benchmark::DoNotOptimize(orv::sim::composePicture(art, kWidth, 831));
}
BENCHMARK(paintDisplay)->Unit(benchmark::kMillisecond);

void reference(benchmark::State& state) {
  for (auto _ : state) {
    auto buffer = orv::image::PixelBuffer::create(kWidth, kHeight);
    orv::sim::fillPixels(*buffer, 0, 0, kWidth, kHeight, 0xF6E7A1);
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(reference)->Unit(benchmark::kMillisecond);

}  // namespace
