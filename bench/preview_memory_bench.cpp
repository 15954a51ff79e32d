// Resident memory of `pilotd serve` with live previews, read from /proc as the Hub would
// see it: idle, with one 720p preview, with twelve, after they all stop, and after each
// of 20 cycles of twelve previews started, streaming and stopped. The windows change ten
// times a second and the frame pipe is read all along. The goals: at most 12 MB a 720p
// stream, twelve under 160 MB, and after every stream stops memory within 20 MB of
// idle, flat over the cycles.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/built_programs.h"
#include "tests/fakes/pilotd/controlled_helper.h"

namespace {

using orv::json::Value;
using Steady = std::chrono::steady_clock;

constexpr int kStreams = 12;
constexpr int kCycles = 20;

class Previews {
 public:
  Previews()
      : helper_(std::string(ORV_SOURCE_DIR) + "/tests/scenes/twelve_720p_windows.json", {}, {},
                orv::test::Pipe::FromChild) {
    helper_.ready();
  }

  double residentMB() {
    return static_cast<double>(orv::test::residentKiB(helper_.process().pid())) / 1024;
  }

  // Reads the frame pipe and changes every window ten times a second, for `span`.
  void stream(std::chrono::milliseconds span) {
    const auto end = Steady::now() + span;
    while (Steady::now() < end) {
      for (int i = 0; i < kStreams; ++i)
        helper_.control({{"cmd", "set_window"}, {"number", 30 + i}, {"step", true}});
      helper_.process().readFd(3, std::size_t{1} << 30, std::chrono::milliseconds(100));
    }
  }

  void start(int count) {
    Value allowed = Value::array();
    for (int i = 0; i < kStreams; ++i) allowed.push_back("com.example.app" + std::to_string(i));
    for (int i = 0; i < count; ++i) {
      const Value reply = helper_.request({{"op", "preview_start"},
                                           {"app", "App " + std::to_string(i)},
                                           {"max_long_edge_px", 1280},
                                           {"actor", {{"id", "bench"}}},
                                           {"allowed_bundle_ids", allowed}});
      if (!reply.contains("stream_id")) std::abort();
      running_.push_back(reply["stream_id"]);
      helper_.process().readFd(3, std::size_t{1} << 30, std::chrono::milliseconds(1));
    }
  }

  // Stops every stream and waits for their ends.
  void stopAll() {
    for (const std::string& id : running_)
      helper_.request({{"op", "preview_stop"}, {"stream_id", id}});
    for (std::size_t ended = 0; ended < running_.size();) {
      helper_.process().readFd(3, std::size_t{1} << 30, std::chrono::milliseconds(1));
      const Value e = helper_.event("preview_state", std::chrono::seconds(20));
      if (e.is_null()) std::abort();
      if (e.value("state", "") == "ended") ++ended;
    }
    running_.clear();
    stream(std::chrono::milliseconds(500));  // what was on its way
  }

 private:
  pilotd::testing::ControlledHelper helper_;
  std::vector<std::string> running_;
};

void PreviewMemory720p(benchmark::State& state) {
  bench::findBuiltPrograms();
  for (auto _ : state) {
    Previews previews;
    previews.stream(std::chrono::seconds(1));
    const double idle = previews.residentMB();
    previews.start(1);
    previews.stream(std::chrono::seconds(3));
    const double one = previews.residentMB();
    previews.stopAll();
    previews.start(kStreams);
    previews.stream(std::chrono::seconds(3));
    const double twelve = previews.residentMB();
    previews.stopAll();
    const double afterStop = previews.residentMB();
    std::vector<double> cycles;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      previews.start(kStreams);
      previews.stream(std::chrono::seconds(1));
      previews.stopAll();
      cycles.push_back(previews.residentMB());
    }
    state.counters["idle_MB"] = idle;
    state.counters["one_stream_MB"] = one - idle;
    state.counters["twelve_streams_MB"] = twelve - idle;
    state.counters["per_stream_of_12_MB"] = (twelve - idle) / kStreams;
    state.counters["after_stop_over_idle_MB"] = afterStop - idle;
    state.counters["cycles_max_over_idle_MB"] =
        *std::max_element(cycles.begin(), cycles.end()) - idle;
    state.counters["cycles_last_minus_first_MB"] = cycles.back() - cycles.front();
  }
}
BENCHMARK(PreviewMemory720p)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
