// Throughput of the frame pipe: records per second through FramePipe into a pipe that a
// reader thread drains, sent by one thread for 12 streams taking turns (a stream whose
// previous record is still in flight is retried, so the one-in-flight rule sets the
// pace) or for 128 streams (the queue seldom fills: mostly the queue and the writer
// thread); reference: a plain write loop of the same records into the same
// kind of pipe, measured in the same run and reported as a ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pilotd/preview/frame_pipe.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRecords = 2000;

/// A pipe and a thread that reads `total` bytes from it in 64 KiB chunks.
class DrainedPipe {
 public:
  explicit DrainedPipe(std::size_t total) {
    if (pipe2(fds_, O_CLOEXEC) != 0) std::abort();
    reader_ = std::thread([this, total] {
      std::vector<char> chunk(65536);
      for (std::size_t got = 0; got < total;) {
        const ssize_t n = read(fds_[0], chunk.data(), chunk.size());
        if (n <= 0) std::abort();
        got += static_cast<std::size_t>(n);
      }
    });
  }
  ~DrainedPipe() {
    drained();
    close(fds_[0]);
    close(fds_[1]);
  }
  DrainedPipe(const DrainedPipe&) = delete;
  DrainedPipe& operator=(const DrainedPipe&) = delete;
  int writer() const { return fds_[1]; }
  /// Waits until the reader has taken every byte.
  void drained() {
    if (reader_.joinable()) reader_.join();
  }

 private:
  int fds_[2] = {-1, -1};
  std::thread reader_;
};

double plainWriteSeconds(const pilotd::Bytes& record) {
  DrainedPipe pipe(record.size() * kRecords);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kRecords; ++i) {
    for (std::size_t done = 0; done < record.size();) {
      const ssize_t n = write(pipe.writer(), record.data() + done, record.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
  pipe.drained();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void framePipeRecords(benchmark::State& state) {
  const pilotd::Bytes record(static_cast<std::size_t>(state.range(0)), 0x5a);
  const auto streams = static_cast<int>(state.range(1));
  std::vector<std::string> ids;
  for (int s = 0; s < streams; ++s) ids.push_back("preview-" + std::to_string(s));
  const double reference = plainWriteSeconds(record);
  double ours = 0;
  for (auto _ : state) {
    DrainedPipe pipe(record.size() * kRecords);
    {
      pilotd::FramePipe frames(pipe.writer());
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < kRecords; ++i) {
        // Each record is a fresh buffer, as each picture's record is.
        while (!frames.send(record, ids[static_cast<std::size_t>(i % streams)])) {
          std::this_thread::yield();
        }
      }
      pipe.drained();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      state.SetIterationTime(seconds);
      ours += seconds;
    }
  }
  const double perIteration = ours / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * kRecords * state.range(0));
  state.counters["reference_records_per_s"] = kRecords / reference;
  state.counters["x_reference"] = perIteration / reference;
}
BENCHMARK(framePipeRecords)
    ->ArgNames({"bytes", "streams"})
    ->ArgsProduct({{1024, 16 * 1024, 256 * 1024}, {12, 128}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
