// pilotd serve with 600 agents blocked on one app that never answers: while they wait for
// its lock, `stats`, `abort` and a snapshot of another app are still answered; aborting
// the agents answers every blocked request exactly once; memory stays flat from round to
// round; and when the parent dies, pilotd still ends. Latencies are printed as figures;
// the only time bounds are generous ones that make a hang fail in seconds, naming what
// was not answered.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/pilotd/controlled_helper.h"
#include "tests/fakes/pilotd/orphaned_helper.h"

namespace {

using orv::json::Value;
using pilotd::testing::ControlledHelper;
using pilotd::testing::OrphanedHelper;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kActors = 600;
constexpr int kRounds = 3;
constexpr int kStatsProbes = 5;
// How long a reply may take before the test fails: far above what a loaded machine or
// the TSan program needs (the figures printed), far below CTest's time-out.
constexpr auto kPromptReply = 20s;
// Every blocked request, once its agent is aborted: the agent inside the hung app gives
// up after about 3 s, and the others are answered as soon as they reach the app's lock.
constexpr auto kBlockedAfterAbort = 40s;

double millisSince(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

Value actor(int i) {
  return {{"id", "agent-" + std::to_string(i)}};
}

Value blockedSnapshot(const std::string& id, int i) {
  return {{"id", id},
          {"op", "ax_snapshot"},
          {"app", "Hung"},
          {"actor", actor(i)},
          {"allowed_bundle_ids", {"com.example.hung"}}};
}

// Every reply read, counted by id, with the last reply of each id kept.
class Replies {
 public:
  explicit Replies(orv::test::Process& process) : process_(process) {}

  /// Reads until every id in `ids` has a reply or `limit` has passed. Empty when all are
  /// in; else what is missing, for the failure message.
  std::string awaitAll(const std::vector<std::string>& ids, std::chrono::milliseconds limit) {
    const auto deadline = Steady::now() + limit;
    for (const std::string& id : ids) {
      while (count(id) == 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
        if (left <= 0ms || !readOne(left)) return unanswered(ids, limit);
      }
    }
    return "";
  }
  /// Sends `request` and reads until its reply is in; its latency in ms, or nullopt.
  std::optional<double> roundTrip(const Value& request) {
    const auto sent = Steady::now();
    process_.sendLine(orv::json::dump(request));
    if (!awaitAll({request["id"].get<std::string>()}, kPromptReply).empty()) return std::nullopt;
    return millisSince(sent);
  }

  int count(const std::string& id) const {
    const auto it = counts_.find(id);
    return it == counts_.end() ? 0 : it->second;
  }
  const Value& reply(const std::string& id) const { return last_.at(id); }
  const std::map<std::string, int>& counts() const { return counts_; }

 private:
  std::string unanswered(const std::vector<std::string>& ids,
                         std::chrono::milliseconds limit) const {
    std::vector<std::string> missing;
    for (const std::string& id : ids)
      if (count(id) == 0) missing.push_back(id);
    return std::to_string(missing.size()) + " of " + std::to_string(ids.size()) +
           " unanswered after " + std::to_string(limit.count() / 1000) + " s, the first " +
           missing.front();
  }
  bool readOne(std::chrono::milliseconds timeout) {
    const std::optional<Value> line = process_.readJson(timeout);
    if (!line) return false;
    if (line->contains("id") && (*line)["id"].is_string()) {
      const std::string id = (*line)["id"].get<std::string>();
      ++counts_[id];
      last_[id] = *line;
    }
    return true;
  }

  orv::test::Process& process_;
  std::map<std::string, int> counts_;
  std::map<std::string, Value> last_;
};

// Sends the lines on a thread of its own while the caller reads: pilotd stops reading
// while its replies fill the other pipe.
class Sender {
 public:
  Sender(orv::test::Process& process, std::vector<Value> lines)
      : thread_([&process, lines = std::move(lines)] {
          for (const Value& line : lines) process.sendLine(orv::json::dump(line));
        }) {}
  ~Sender() { thread_.join(); }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

 private:
  std::thread thread_;
};

std::vector<std::string> idsOf(const std::vector<Value>& lines) {
  std::vector<std::string> ids;
  for (const Value& line : lines) ids.push_back(line["id"].get<std::string>());
  return ids;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

TEST(BlockedActors, SixHundredAgentsOnAHungAppAreAllAnsweredAndAbortStaysPrompt) {
  ControlledHelper helper("hung_app.json");
  ASSERT_TRUE(helper.ready());
  Replies replies(helper.process());
  std::vector<long> resident;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string r = std::to_string(round);
    std::vector<Value> snapshots;
    for (int i = 0; i < kActors; ++i)
      snapshots.push_back(blockedSnapshot("snap-" + r + "-" + std::to_string(i), i));
    for (const Value& line : snapshots) helper.process().sendLine(orv::json::dump(line));

    // The reader routes in order: once these are answered, all 600 are on their queues,
    // one of them in the hung app and the others waiting for its lock.
    std::vector<double> stats;
    for (int k = 0; k < kStatsProbes; ++k) {
      const std::optional<double> ms =
          replies.roundTrip({{"id", "stats-" + r + "-" + std::to_string(k)}, {"op", "stats"}});
      ASSERT_TRUE(ms) << "no stats reply while the agents are blocked";
      stats.push_back(*ms);
    }
    const std::optional<double> fast =
        replies.roundTrip({{"id", "fast-" + r},
                           {"op", "ax_snapshot"},
                           {"app", "Fast"},
                           {"actor", {{"id", "agent-fast"}}},
                           {"allowed_bundle_ids", {"com.example.fast"}}});
    ASSERT_TRUE(fast) << "a snapshot of another app waited for the hung one";
    EXPECT_EQ(replies.reply("fast-" + r)["ok"], true) << replies.reply("fast-" + r);

    // Abort every blocked agent: each abort is answered at once, and each blocked
    // snapshot once: with USER_TAKEOVER, or with the hung app's own failure for an agent
    // that was inside the app when its abort came.
    const auto abortStart = Steady::now();
    const std::optional<double> firstAbort =
        replies.roundTrip({{"id", "abort-" + r + "-0"}, {"op", "abort"}, {"actor", actor(0)}});
    ASSERT_TRUE(firstAbort);
    std::vector<Value> aborts;
    for (int i = 1; i < kActors; ++i)
      aborts.push_back(
          {{"id", "abort-" + r + "-" + std::to_string(i)}, {"op", "abort"}, {"actor", actor(i)}});
    {
      Sender sender(helper.process(), aborts);
      const std::string missing = replies.awaitAll(idsOf(aborts), kPromptReply);
      ASSERT_EQ(missing, "") << "aborts were not answered";
    }
    const double abortsMs = millisSince(abortStart);
    const std::string missing = replies.awaitAll(idsOf(snapshots), kBlockedAfterAbort);
    ASSERT_EQ(missing, "") << "aborted agents' blocked requests were not answered";
    const double drainedMs = millisSince(abortStart);
    std::map<std::string, int> outcomes;
    for (const std::string& id : idsOf(snapshots)) {
      const Value& reply = replies.reply(id);
      const std::string outcome = reply["ok"] == true ? "ok" : reply.value("error_code", "?");
      ++outcomes[outcome == "ACTION_FAILED" ? outcome + " " + reply.value("reason", "") : outcome];
    }
    std::string outcomeText;
    for (const auto& [outcome, n] : outcomes) {
      EXPECT_TRUE(outcome == "USER_TAKEOVER" || outcome == "ACTION_FAILED NO_WINDOW") << outcome;
      outcomeText += (outcomeText.empty() ? "" : ", ") + std::to_string(n) + " " + outcome;
    }

    std::vector<Value> clears;
    for (int i = 0; i < kActors; ++i)
      clears.push_back({{"id", "clear-" + r + "-" + std::to_string(i)},
                        {"op", "clear_abort"},
                        {"actor", actor(i)}});
    {
      Sender sender(helper.process(), clears);
      ASSERT_EQ(replies.awaitAll(idsOf(clears), kPromptReply), "") << "clear_abort not answered";
    }
    for (const std::string& id : idsOf(clears)) EXPECT_EQ(replies.reply(id)["aborted"], false);

    resident.push_back(orv::test::residentKiB(helper.process().pid()));
    std::printf(
        "round %d: stats answered in %.1f ms (median) / %.1f ms (slowest) while %d agents were "
        "blocked; first abort in %.1f ms, all %d in %.0f ms; every blocked request answered "
        "%.0f ms after the first abort (%s); resident %ld KiB\n",
        round, percentile(stats, 0.5), percentile(stats, 1.0), kActors, *firstAbort, kActors,
        abortsMs, drainedMs, outcomeText.c_str(), resident.back());
  }

  // Whatever came in while waiting for other ids: no id was answered twice.
  for (const auto& [id, count] : replies.counts()) EXPECT_EQ(count, 1) << id;
  // The first round makes the pool's threads and the agents' queues; later rounds reuse
  // or remake them and must not keep growing.
  if (!orv::test::programsUnderThreadSanitizer()) {
    EXPECT_LT(resident[kRounds - 1] - resident[1], 16 * 1024)
        << "resident KiB grew from " << resident[1] << " to " << resident[kRounds - 1];
  }
  helper.process().closeStdin();
}

TEST(BlockedActors, PilotdEndsWhenItsParentDiesWhileSixHundredAgentsAreBlocked) {
  OrphanedHelper helper({{"ORV_DESKTOP_SIM_SCENE", orv::test::scenePath("hung_app.json")}});
  ASSERT_TRUE(helper.started());
  for (int i = 0; i < kActors; ++i)
    helper.parent().sendLine(orv::json::dump(blockedSnapshot("snap-" + std::to_string(i), i)));
  Replies replies(helper.parent());
  ASSERT_TRUE(replies.roundTrip({{"id", "stats"}, {"op", "stats"}}))
      << "the requests were not read";

  ASSERT_TRUE(helper.releaseParent());
  const auto parentGone = Steady::now();
  const std::optional<int> status = helper.waitExit(10s);
  const double took = millisSince(parentGone);
  ASSERT_TRUE(status) << "still running 10 s after its parent died";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  std::printf("pilotd ended %.0f ms after its parent, with %d agents blocked\n", took, kActors);
}

}  // namespace
