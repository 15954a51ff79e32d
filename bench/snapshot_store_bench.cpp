// What the snapshot store holds for one long-running app that actor after actor
// snapshots: each actor takes kSnapshotsPerApp snapshots of a 200-line window. The case of
// kRingsPerApp actors is the reference; more actors must hold no more rings or memory.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "pilotd/accessibility/snapshot_store.h"
#include "tests/fakes/pilotd/fake_ax_element.h"

namespace {

using orv::desktop::ProcessInstance;

constexpr ProcessInstance kApp{100, 1};
constexpr int kLines = 200;

// Bytes the heap hands out now, small blocks and mapped ones alike.
double heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

pilotd::AXSnapshotRecord snapshot(std::int64_t epoch, const std::string& tag) {
  pilotd::AXSnapshotRecord r{epoch, kApp, tag, {}, {}};
  for (int i = 0; i < kLines; ++i) {
    r.elements.push_back(std::make_shared<pilotd::test::FakeElement>(kApp, i));
  }
  r.actions.resize(r.elements.size());
  return r;
}

void actorsOnOneApp(benchmark::State& state) {
  const auto actors = static_cast<std::size_t>(state.range(0));
  const pilotd::SnapshotStore::IsRunning running = [](const ProcessInstance&) { return true; };
  double rings = 0;
  double held = 0;
  for (auto _ : state) {
    const double before = heapInUse();
    pilotd::SnapshotStore store;
    std::int64_t epoch = 0;
    for (std::size_t a = 0; a < actors; ++a) {
      const std::string tag = "a" + std::to_string(a);
      for (std::size_t n = 0; n < pilotd::kSnapshotsPerApp; ++n) {
        store.recordSnapshot(snapshot(++epoch, tag), running);
      }
    }
    rings = static_cast<double>(store.axSnapshotsProcesses().size());
    held = heapInUse() - before;
  }
  state.counters["rings"] = rings;
  state.counters["held_MB"] = held / 1e6;
  state.counters["snapshots"] =
      benchmark::Counter(static_cast<double>(actors * pilotd::kSnapshotsPerApp),
                         benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(actorsOnOneApp)
    ->ArgName("actors")
    ->Arg(static_cast<std::int64_t>(pilotd::kRingsPerApp))
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
