// The request service under load, each case beside a reference measured in the same run
// and reported as a ratio: how long a `stats` request takes while hundreds of actors wait
// for one app's pid lock, and how fast the line reader splits stdin into lines.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "base/dispatch/semaphore.h"
#include "pilotd/core/abort_state.h"
#include "pilotd/core/op_table.h"
#include "pilotd/core/pid_lock.h"
#include "pilotd/service/line_transport.h"
#include "pilotd/service/request_loop.h"

namespace {

using orv::json::Value;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void writeAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
}

// The request loop in-process, reading its lines from a pipe: `ax_snapshot` runs on the
// actor queues and takes pid 1's lock, `stats` runs on the request queue.
class Service {
 public:
  Service() {
    if (::pipe(fds_) != 0) std::abort();
    ops_.add({.name = "ax_snapshot", .queue = pilotd::OpQueue::actor});
    ops_.add({.name = "stats", .queue = pilotd::OpQueue::request});
    pilotd::RequestLoop::Services s;
    s.emit = [this](const Value& reply) {
      if (orv::json::getString(reply, "id") == "stats") statsAnswered_.signal();
    };
    s.logErr = [](std::string_view) {};
    s.ops = &ops_;
    s.handle = [this](const Value& request) {
      if (orv::json::getString(request, "op") != "ax_snapshot") return Value::object();
      ++waitingForTheApp;
      return locks.withPidLock(1, [] { return Value::object(); });
    };
    s.restartRequested = [] { return false; };
    s.parentGone = [] { return false; };
    s.exitProcess = [](int) {};
    s.abortState = std::make_shared<pilotd::AbortState>();
    loop_ = pilotd::RequestLoop::create(std::move(s));
    reader_ = std::thread([this] {
      pilotd::FdLineSource source(fds_[0]);
      loop_->run(source);
    });
  }
  ~Service() {
    ::close(fds_[1]);
    reader_.join();
    ::close(fds_[0]);
  }

  void send(const std::string& line) { writeAll(fds_[1], line + "\n"); }
  // One `stats` request, from its line to its reply.
  Clock::duration statsRoundTrip() {
    const auto start = Clock::now();
    send(R"({"op":"stats","id":"stats"})");
    statsAnswered_.wait();
    return Clock::now() - start;
  }

  pilotd::PidLocks locks{[](pid_t) { return true; }};
  std::atomic<int> waitingForTheApp{0};

 private:
  int fds_[2] = {-1, -1};
  pilotd::OpTable ops_;
  orv::dispatch::Semaphore statsAnswered_;
  std::shared_ptr<pilotd::RequestLoop> loop_;
  std::thread reader_;
};

// `stats` latency while state.range(0) actors wait for one app's pid lock (more than the
// dispatch pool's cap of 512 threads); reference: the same service with nobody waiting.
void statsWhileActorsWaitForOneApp(benchmark::State& state) {
  constexpr int kReferenceTrips = 200;
  const auto actors = static_cast<int>(state.range(0));
  Service service;
  Clock::duration reference{};
  for (int i = 0; i < kReferenceTrips; ++i) reference += service.statsRoundTrip();

  orv::dispatch::Semaphore held;
  orv::dispatch::Semaphore release;
  std::thread holder([&] {
    service.locks.withPidLock(1, [&] {
      held.signal();
      release.wait();
    });
  });
  held.wait();
  for (int i = 0; i < actors; ++i) {
    service.send(R"({"op":"ax_snapshot","actor":{"id":"agent-)" + std::to_string(i) + "\"}}");
  }
  while (service.waitingForTheApp < actors)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  Clock::duration loaded{};
  for (auto _ : state) {
    const Clock::duration trip = service.statsRoundTrip();
    loaded += trip;
    state.SetIterationTime(seconds(trip));
  }
  release.signal();
  holder.join();

  const double referenceUs = seconds(reference) / kReferenceTrips * 1e6;
  const double loadedUs = seconds(loaded) / static_cast<double>(state.iterations()) * 1e6;
  state.counters["reference_us"] = referenceUs;
  state.counters["x_reference"] = loadedUs / referenceUs;
}
BENCHMARK(statsWhileActorsWaitForOneApp)->Arg(600)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What every line reader must do at least: read the bytes in 64 KiB chunks and find each
// line end.
std::int64_t countLineEnds(int fd) {
  std::int64_t lines = 0;
  char chunk[65536];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
    for (const char* p = chunk; (p = static_cast<const char*>(std::memchr(
                                     p, '\n', static_cast<std::size_t>(chunk + n - p))));
         ++p) {
      ++lines;
    }
  }
  return lines;
}

// FdLineSource over `text` in a memory file, lines per second; reference: countLineEnds
// over the same bytes.
void readLines(benchmark::State& state, const std::string& text) {
  const int fd = ::memfd_create("lines", 0);
  if (fd < 0) std::abort();
  writeAll(fd, text);
  std::int64_t lines = 0;
  Clock::duration reader{};
  Clock::duration reference{};
  for (auto _ : state) {
    const auto start = Clock::now();
    ::lseek(fd, 0, SEEK_SET);
    pilotd::FdLineSource source(fd);
    while (auto line = source.readLine()) {
      benchmark::DoNotOptimize(line->text.data());
      ++lines;
    }
    const auto read = Clock::now();
    ::lseek(fd, 0, SEEK_SET);
    benchmark::DoNotOptimize(countLineEnds(fd));
    reader += read - start;
    reference += Clock::now() - read;
    state.SetIterationTime(seconds(read - start));
  }
  ::close(fd);
  state.SetItemsProcessed(lines);
  state.counters["x_reference"] = seconds(reader) / seconds(reference);
}

std::string blankLines() {
  return std::string(256 * 1024, '\n');
}

std::string pipelinedRequests() {
  std::string text;
  for (int id = 0; text.size() < 256 * 1024; ++id) {
    text += R"({"op":"status","id":)" + std::to_string(id) + "}\n";
  }
  return text;
}

BENCHMARK_CAPTURE(readLines, blank, blankLines())->UseManualTime();
BENCHMARK_CAPTURE(readLines, requests, pipelinedRequests())->UseManualTime();

}  // namespace
