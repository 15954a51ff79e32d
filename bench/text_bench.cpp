// Grapheme counting and cutting, which every snapshot line and label limit goes through.
#include <benchmark/benchmark.h>

#include <string>

#include "base/text/text.h"

namespace {

// About 4 KB of each kind: plain ASCII (the fast path) and text mixing letters,
// combining accents, ZWJ family emoji, flags and CJK (the ICU path).
std::string sample(bool mixed) {
  const std::string unit = mixed ? "Caf\u00e9 e\u0301 \U0001F468\u200D\U0001F469\u200D\U0001F467 "
                                   "\U0001F1EB\U0001F1F7 \u6f22\u5b57 ok. "
                                 : "Quarterly report, final draft (v3). ";
  std::string s;
  while (s.size() < 4096) s += unit;
  return s;
}

void countGraphemes(benchmark::State& state) {
  const std::string s = sample(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(orv::text::graphemeCount(s));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}
BENCHMARK(countGraphemes)->ArgName("mixed")->Arg(0)->Arg(1);

// A label cut to 200 clusters, as snapshot lines cut them.
void cutTo200Graphemes(benchmark::State& state) {
  const std::string s = sample(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(orv::text::graphemePrefix(s, 200));
}
BENCHMARK(cutTo200Graphemes)->ArgName("mixed")->Arg(0)->Arg(1);

}  // namespace
