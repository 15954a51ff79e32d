// `type` of 10,000 characters (Latin, Cyrillic, Han, Arabic, Hangul, combining marks,
// emoji with skin tones and joined families) through `pilotd serve`, beside a `wait` of
// the op's own pauses (10 ms per chunk and the 120 ms settle after it) through the same
// service: what is left over, per chunk, is the op's own cost (checks, events, the
// simulated desktop typing into its field).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/serve_round_trip.h"
#include "pilotd/confinement/keyboard_input.h"

namespace {

using bench::Clock;
using bench::seconds;
using orv::json::Value;

constexpr int kCharacters = 10000;

std::string mixedText() {
  const char* const characters[] = {"a", "\u0436", "\u4E2D", "\u0639", "\uD55C", "e\u0301",
                                    "\U0001F44D\U0001F3FD",
                                    "\U0001F468\u200D\U0001F469\u200D\U0001F467", " ", "Z"};
  std::string text;
  for (int i = 0; i < kCharacters; ++i) text += characters[i % 10];
  return text;
}

void typeTenThousandCharacters(benchmark::State& state) {
  bench::Service service(std::string(ORV_SOURCE_DIR) + "/tests/scenes/keyboard.json",
                         {"--hub-path", "/Apps/Hub.app"});
  const std::string text = mixedText();
  const auto chunks = static_cast<std::int64_t>(pilotd::typeSteps(text).size());
  const Value type{{"op", "type"}, {"text", text}, {"allowed_bundle_ids", {"com.example.notes"}}};
  const Value wait{{"op", "wait"}, {"ms", chunks * 10 + 120}};
  Clock::duration typed{};
  Clock::duration reference{};
  for (auto _ : state) {
    const Clock::duration trip = service.request(type, std::chrono::seconds(120));
    typed += trip;
    reference += service.request(wait, std::chrono::seconds(120));
    state.SetIterationTime(seconds(trip));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["chunks"] = static_cast<double>(chunks);
  state.counters["reference_ms"] = seconds(reference) / n * 1e3;
  state.counters["per_chunk_us"] =
      (seconds(typed) - seconds(reference)) / n / static_cast<double>(chunks) * 1e6;
  state.counters["x_reference"] = seconds(typed) / seconds(reference);
}
BENCHMARK(typeTenThousandCharacters)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
