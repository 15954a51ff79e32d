// Allocation-heavy scripts, many runs of the built program in the real sandbox. The
// collector stops the script's thread with a signal to scan its stack while helper
// threads come and go; whatever the timing, every run must end with exit status 0 and
// exactly one done line, as root and as an unprivileged user.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/script_hub/fake_hub.h"

namespace scriptlet::test {
namespace {

constexpr unsigned kNobody = 65534;
constexpr int kRunsPerScriptAndUser = 17;  // 68 runs per user
constexpr unsigned kMaxParallelRuns = 8;

struct Script {
  const char* name;
  const char* source;
};

const Script kScripts[] = {
    {"a 200000-character string", "return 'x'.repeat(200000)"},
    {"3000 small objects",
     "const a = []; for (let i = 0; i < 3000; i++) a.push({ id: i, name: 'item ' + i }); "
     "return a"},
    // 40 MiB of strings leave the collector no choice but full collections, some of
    // them while the script waits for the Hub.
    {"collections between desktop calls",
     "let n = 0;"
     "for (let round = 0; round < 40; round++) {"
     "  n += ('x'.repeat(1 << 20) + round).length;"
     "  if (round % 10 === 9) await desktop.sleep(0);"
     "}"
     "return n"},
    // Thousands of frozen nodes, their hidden parent links and query results, made
    // and dropped three times over while the script also waits for the Hub.
    {"parsed snapshot trees",
     R"js(const lines = [];
for (let i = 1; i <= 3000; i++) {
  const label = '"Item \\"' + i + '\\" caf\u00e9"';
  lines.push("  ".repeat(i % 6) + "s7:e" + i + " AXButton " + label + " value=" + i +
    (i % 3 ? " focused" : ""));
}
let found = 0;
for (let round = 0; round < 3; round++) {
  const t = desktop.parseAxTree(lines.join("\n"));
  found += t.findAll({ value: /7$/, focused: true }).length + t.roots[0].findAll({}).length;
  if (round === 1) await desktop.sleep(0);
}
return found)js"},
};

struct Job {
  const Script* script;
  std::optional<unsigned> uid;
  std::string outcome;
};

// One run from the Hub's side, told as a line to compare.
std::string runOnce(const Script& script, std::optional<unsigned> uid) {
  FakeHub hub({{"sleep", {nullptr, std::nullopt}}}, {.runAsUid = uid});
  const Transcript t = hub.run(script.source);
  int linesAfterDone = 0;
  while (hub.process().readLine()) ++linesAfterDone;
  std::string done = "no done line";
  if (t.done) {
    const bool ok = t.done->starts_with(R"({"type":"done","ok":true,"value":)");
    done = ok ? "done ok" : "done failed: " + *t.done;
  }
  const std::string status = t.exitCode ? std::to_string(*t.exitCode) : "none";
  return "exit " + status + ", " + done + ", " + std::to_string(linesAfterDone) + " lines after it";
}

// Runs every job, several at a time: each is a process of its own.
void runAll(std::vector<Job>& jobs) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      jobs[i].outcome = runOnce(*jobs[i].script, jobs[i].uid);
    }
  };
  const unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, kMaxParallelRuns);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < n; ++i) workers.emplace_back(worker);
  for (auto& w : workers) w.join();
}

TEST(ScriptletStressTest, HeavyScriptsEndCleanlyEveryTime) {
  std::vector<Job> jobs;
  for (const std::optional<unsigned> uid : {std::optional<unsigned>(), std::optional(kNobody)}) {
    for (const Script& script : kScripts) {
      for (int i = 0; i < kRunsPerScriptAndUser; ++i) jobs.push_back({&script, uid, {}});
    }
  }
  runAll(jobs);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(std::string(jobs[i].script->name) + (jobs[i].uid ? " as user 65534" : "") +
                 ", job " + std::to_string(i));
    EXPECT_EQ(jobs[i].outcome, "exit 0, done ok, 0 lines after it");
  }
}

}  // namespace
}  // namespace scriptlet::test
