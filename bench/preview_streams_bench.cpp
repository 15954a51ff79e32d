// Twelve live previews at 720p and 10 fps on the simulated desktop whose windows change
// ten times a second: the CPU they take per stream and in all (the goal: all twelve
// within one core), and the time from a content change to the record that shows it on
// the frame pipe. The reference, measured in the same run, is the bare encoder fed the
// same number of the same pictures on one thread; the ratio is what capture, judging,
// the queues and the pipe add to encoding.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pilotd/capture/browser_page_reader.h"
#include "tests/fakes/pilotd/frame_record_reader.h"
#include "tests/fakes/pilotd/quiet_user_input_watch.h"
#include "pilotd/preview/h264_encoder.h"
#include "pilotd/preview/preview_ops.h"
#include "platform/h264/x264_session.h"
#include "platform/sim/sim_capture.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/sim_fixture.h"

namespace {

using Steady = std::chrono::steady_clock;
using orv::json::Value;

// The scene has to offer this many apps, App 0 to App 11, and windows numbered 30 to 41, because
// the loops below build those names and numbers from the index.
constexpr int kStreams = 12;
constexpr int kFps = 10;
constexpr auto kMeasure = std::chrono::seconds(10);
constexpr auto kChangeEvery = std::chrono::milliseconds(100);

// User and system time of the whole process, so the pipe reader, the simulated desktop and the
// measuring loop count along with the encoders. It is meaningful as a difference between two
// readings.
double cpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string sceneText() {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/tests/scenes/twelve_720p_windows.json");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Knows no browsers: the bench windows are plain apps.
class NoBrowsers final : public pilotd::BrowserRecognition {
 public:
  [[nodiscard]] bool isBrowserBundleId(std::string_view) const override { return false; }
  bool isBrowserLike(const orv::desktop::RunningApp&, bool) override { return false; }
  void ensureBrowserAX(const orv::desktop::RunningApp&) override {}
  void checkBrowserWindow(const orv::desktop::RunningApp&, const orv::desktop::AXElementRef&,
                          const pilotd::PagePolicy&) override {}
  void checkBrowserFocused() override {}
  void checkBrowserAt(orv::desktop::Point) override {}
  void checkOmniboxBeforeReturn() override {}
};

// Reads frame records and notes when each stream's shown pictures arrive.
class PipeReader {
 public:
  explicit PipeReader(int fd) : fd_(fd), thread_([this] { run(); }) {}
  // The join waits until `run` gets no further record, so the pipe's write end must be closed
  // before the reader is destroyed, or this blocks for good.
  ~PipeReader() { thread_.join(); }

  // Hands over the arrivals since the last call, oldest first, and leaves an empty list for `run`
  // to fill.
  std::vector<std::pair<std::string, Steady::time_point>> take() {
    std::lock_guard<std::mutex> hold(mu_);
    return std::exchange(shown_, {});
  }

 private:
  void run() {
    while (const std::optional<pilotd::testing::FrameRecord> record =
               pilotd::testing::readFrameRecord(fd_)) {
      if (record->payload.empty() || record->header["redacted"] != false) continue;
      std::lock_guard<std::mutex> hold(mu_);
      // Stamped here, once the whole record is read, because the measuring loop collects arrivals
      // about every 100 ms and that wait must not count as latency.
      shown_.emplace_back(record->header["stream_id"].get<std::string>(), Steady::now());
    }
  }

  int fd_;
  std::mutex mu_;
  std::vector<std::pair<std::string, Steady::time_point>> shown_;
  // Declared last so that the descriptor, the mutex and the list exist before the thread that uses
  // them starts.
  std::thread thread_;
};

// Seconds of CPU the bare encoder takes for `count` pictures of the windows' content.
double referenceCpu(int count) {
  orv::sim::SimWindow window;
  window.fill = 0x3399CC;
  std::vector<orv::image::PixelBuffer> pictures;
  // The pictures are drawn before the first CPU reading, which keeps drawing out of the reference.
  // Eight serials give eight contents, and the encoding loop starts over with the first after the
  // eighth.
  for (int i = 0; i < 8; ++i) {
    window.contentSerial = static_cast<std::uint64_t>(i);
    pictures.push_back(*orv::sim::renderWindowPicture(window, 1280, 720));
  }
  pilotd::H264Encoder encoder(std::make_shared<orv::h264::X264Backend>(), kFps,
                              [](pilotd::Bytes, bool, const Value&) {});
  const double before = cpuSeconds();
  // Timestamps advance by 0.1 s a picture as in a 10 fps stream, although the pictures are encoded
  // back to back.
  for (int i = 0; i < count; ++i)
    encoder.encode(pictures[static_cast<std::size_t>(i % 8)], i / static_cast<double>(kFps),
                   Value::object());
  return cpuSeconds() - before;
}

void TwelveStreams720p10fps(benchmark::State& state) {
  for (auto _ : state) {
    orv::desktop::SystemClock clock;
    orv::sim::SimDesktop sim(orv::test::sceneState(sceneText()), clock);
    const orv::desktop::Desktop desktop = sim.desktop();
    pilotd::HelperContext context(desktop, pilotd::HubIdentity{});
    context.browsers =
        std::make_shared<pilotd::BrowserPageReader>(context.desktop, context.currentURLPolicy);
    context.tripwire = std::make_shared<pilotd::testing::QuietTripwire>();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    double cpu = 0;
    std::vector<double> latencies;
    {
      // The reader runs before the first preview starts, so the pipe is drained from its first
      // record. The block ends previews and reader while the desktop and context they work on
      // still exist.
      PipeReader reader(fds[0]);
      auto ops = std::make_shared<pilotd::PreviewOps>(std::make_shared<pilotd::PreviewEnv>(
          context, std::make_shared<orv::h264::X264Backend>(), fds[1]));
      Value allowed = Value::array();
      for (int i = 0; i < kStreams; ++i) allowed.push_back("com.example.app" + std::to_string(i));
      // The order matters: App i is taken to become stream p(i+1) and to own window 30 + i, so App
      // 0 is p1 with window 30. The change and stop loops rely on this.
      for (int i = 0; i < kStreams; ++i) {
        const Value request{{"app", "App " + std::to_string(i)},
                            {"max_fps", kFps},
                            {"max_long_edge_px", 1280},
                            {"actor", {{"id", "bench"}}},
                            {"allowed_bundle_ids", allowed}};
        ops->doPreviewStart(pilotd::PreviewRequest::fromJSON(request), pilotd::OpContext(request));
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));  // past the settle time
      reader.take();
      std::map<std::string, Steady::time_point> changedAt;
      // Read after the settling second, so starting the streams is not charged to them.
      const double before = cpuSeconds();
      const auto end = Steady::now() + kMeasure;
      auto next = Steady::now();
      while (Steady::now() < end) {
        for (const auto& [stream, at] : reader.take()) {
          auto it = changedAt.find(stream);
          // A stream without an open change has already shown its last one, so a further picture
          // says nothing about latency.
          if (it == changedAt.end()) continue;
          latencies.push_back(std::chrono::duration<double, std::milli>(at - it->second).count());
          changedAt.erase(it);
        }
        for (int i = 0; i < kStreams; ++i) {
          orv::sim::applyCaptureCommand(sim.world(), "set_window", {{"number", 30 + i}, {"step", true}});
          // An unanswered change keeps its first time. If a change at 200 ms is still unseen when
          // the next comes at 300 ms, a picture at 340 ms counts as 140 ms, not 40.
          changedAt.try_emplace("p" + std::to_string(i + 1), Steady::now());
        }
        // Deadlines advance from the previous deadline, not from the present time, so the work of
        // a round does not stretch the 100 ms beat.
        next += kChangeEvery;
        std::this_thread::sleep_until(next);
      }
      cpu = cpuSeconds() - before;
      for (int i = 1; i <= kStreams; ++i)
        ops->doPreviewStop(
            pilotd::PreviewRequest::fromJSON({{"stream_id", "p" + std::to_string(i)}}));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // The operations are let go before their descriptor is closed. Closing it then gives the
      // reader its end of stream, which its destructor waits for at the end of this block.
      ops.reset();
      ::close(fds[1]);
    }
    ::close(fds[0]);
    const double seconds = std::chrono::duration<double>(kMeasure).count();
    // 12 streams x 10 fps x 10 s is 1200 pictures, as many as the changes made. It runs after the
    // previews have stopped because the CPU reading covers the whole process.
    const double reference = referenceCpu(kStreams * kFps * static_cast<int>(seconds));
    std::sort(latencies.begin(), latencies.end());
    // Needs the sorted list. The index is rounded down: with 1000 latencies, 0.95 x 999 = 949.05
    // picks index 949.
    const auto at = [&](double q) {
      return latencies.empty() ? 0.0 : latencies[static_cast<std::size_t>(q * (latencies.size() - 1))];
    };
    state.counters["cores_total"] = cpu / seconds;
    state.counters["cores_per_stream"] = cpu / seconds / kStreams;
    state.counters["reference_cores"] = reference / seconds;
    state.counters["ratio_to_reference"] = reference > 0 ? cpu / reference : 0;
    state.counters["latency_ms_p50"] = at(0.5);
    state.counters["latency_ms_p95"] = at(0.95);
    // Can stay below the number of changes: changes that merge into one picture count once, and
    // pictures arriving after the last `take` are not counted.
    state.counters["changes_seen"] = static_cast<double>(latencies.size());
  }
}
BENCHMARK(TwelveStreams720p10fps)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
