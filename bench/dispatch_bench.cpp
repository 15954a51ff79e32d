// Latency of a serial queue: an async item and its answer, and a sync fence.
#include <benchmark/benchmark.h>

#include "base/dispatch/semaphore.h"
#include "base/dispatch/serial_queue.h"

namespace {

using orv::dispatch::Semaphore;
using orv::dispatch::SerialQueue;

// One request handed to a queue and its answer signalled back, as the request loop does.
void asyncRoundTrip(benchmark::State& state) {
  auto q = SerialQueue::create("orv.bench.round-trip");
  Semaphore done;
  for (auto _ : state) {
    q->async([&] { done.signal(); });
    done.wait();
  }
}
BENCHMARK(asyncRoundTrip)->UseRealTime();

// `sync([] {})` on an idle queue: the fence ops use to wait for earlier work.
void syncFence(benchmark::State& state) {
  auto q = SerialQueue::create("orv.bench.fence");
  for (auto _ : state) q->sync([] {});
}
BENCHMARK(syncFence)->UseRealTime();

// A burst of 1000 small items, then a fence: the cost per item when the queue is busy.
void asyncBurst1000(benchmark::State& state) {
  auto q = SerialQueue::create("orv.bench.burst");
  int ran = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) q->async([&] { ++ran; });
    q->sync([] {});
  }
  benchmark::DoNotOptimize(ran);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(asyncBurst1000)->UseRealTime();

}  // namespace
