// A scriptlet run from a cold start: the process started on pipes as the Hub starts it,
// its run line sent and a trivial script run to its `done` line, against a bare
// JavaScriptCore embed answering the same run line with the same line
// (scriptlet_reference_embed: a global context, the script evaluated as a function) and
// against `node -e` printing one line, all three started the same way and measured in
// turn in the same run. Each start is timed to its line; the exit is reaped outside the
// timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/built_programs.h"
#include "tests/fakes/script_hub/fake_hub.h"
#include "tests/harness/process.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

constexpr const char* kDoneLine = R"({"type":"done","ok":true,"value":1})";

// Starts `program`, sends `input` (when any) and waits for `expected` as its first
// line; aborts on anything else or a failed exit, whose figures would be wrong.
Clock::duration startToLine(const std::string& program, std::vector<std::string> args,
                            const std::string& input) {
  orv::test::SpawnOptions options;
  options.args = std::move(args);
  const auto start = Clock::now();
  orv::test::Process process(program, options);
  if (!input.empty()) process.sendLine(input);
  const std::optional<std::string> line = process.readLine();
  const auto end = Clock::now();
  if (line != kDoneLine || process.exitCode() != 0) std::abort();
  return end - start;
}

void coldStartToDone(benchmark::State& state) {
  bench::findBuiltPrograms();
  const std::string scriptlet = scriptlet::test::scriptletPath();
  const std::string embed = std::string(ORV_BINARY_DIR) + "/bench/scriptlet_reference_embed";
  const std::string run = scriptlet::test::runMessage("return 1");
  const std::vector<std::string> node = {"-e", std::string("console.log('") + kDoneLine + "')"};
  Clock::duration runs{};
  Clock::duration bare{};
  Clock::duration reference{};
  for (auto _ : state) {
    const Clock::duration trip = startToLine(scriptlet, {}, run);
    runs += trip;
    state.SetIterationTime(seconds(trip));
    bare += startToLine(embed, {}, run);
    reference += startToLine(ORV_NODE_PROGRAM, node, "");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["embed_ms"] = seconds(bare) / n * 1e3;
  state.counters["x_embed"] = seconds(runs) / seconds(bare);
  state.counters["node_ms"] = seconds(reference) / n * 1e3;
  state.counters["x_node"] = seconds(runs) / seconds(reference);
}
BENCHMARK(coldStartToDone)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
