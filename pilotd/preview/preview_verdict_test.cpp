// The preview rules as tables: window verdicts, lost windows, redaction reasons,
// capture restarts and fresh stills.
#include "pilotd/preview/preview_verdict.h"

#include <gtest/gtest.h>

namespace pilotd {
namespace {

// Checks each rule by running tables of facts through the pure functions and comparing the results
// with expected values. No clock, thread or fixture is involved: elapsed times are plain numbers
// in the rows, which lets the tests sit exactly on a time limit. The three shared verdicts are
// constant, so the tests can run in any order; ended verdicts are built where needed because each
// carries its own reason.
const PreviewVerdict kLive = PreviewVerdict::live();
const PreviewVerdict kRedacted = PreviewVerdict::redacted();
const PreviewVerdict kMinimized = PreviewVerdict::minimized();

TEST(PreviewVerdictTest, StateWords) {
  EXPECT_EQ(kLive.state(), "live");
  EXPECT_EQ(kRedacted.state(), "redacted");
  EXPECT_EQ(kMinimized.state(), "minimized");
  EXPECT_EQ(PreviewVerdict::ended("app_quit").state(), "ended");
}

// Rows set facts of several rules at once to pin their order. For example, a window both gone and
// locked must come out redacted, since the lock is tested before the loss.
TEST(PreviewVerdictTest, WindowDecisionFirstRuleWins) {
  struct Case {
    const char* name;
    // Fields a row leaves out keep their default of false, so a row must set appRunning and
    // allowed to get past the ending rules.
    WindowFacts facts;
    PreviewVerdict verdict;
  };
  const Case cases[] = {
      {"running and allowed: live", {.appRunning = true, .allowed = true}, kLive},
      {"not running, whatever else holds",
       {.appRunning = false, .denied = true, .allowed = false, .windowGone = true, .locked = true},
       PreviewVerdict::ended("app_quit")},
      {"not running, all well otherwise",
       {.appRunning = false, .allowed = true},
       PreviewVerdict::ended("app_quit")},
      {"denied and not allowed",
       {.appRunning = true, .denied = true, .allowed = false},
       PreviewVerdict::ended("app_denied")},
      {"denied though allowed",
       {.appRunning = true, .denied = true, .allowed = true},
       PreviewVerdict::ended("app_denied")},
      {"not allowed, even while locked",
       {.appRunning = true, .allowed = false, .locked = true},
       PreviewVerdict::ended("app_not_allowed")},
      {"locked and window gone: locked wins",
       {.appRunning = true, .allowed = true, .windowGone = true, .locked = true},
       kRedacted},
      {"window gone",
       {.appRunning = true, .allowed = true, .windowGone = true},
       PreviewVerdict::ended("window_closed")},
      {"gone beats minimized",
       {.appRunning = true, .allowed = true, .windowGone = true, .minimized = true},
       PreviewVerdict::ended("window_closed")},
      {"minimized with a refused browser page",
       {.appRunning = true,
        .allowed = true,
        .minimized = true,
        .browser = true,
        .pageAllowed = false},
       kMinimized},
      {"refused browser page",
       {.appRunning = true, .allowed = true, .browser = true, .pageAllowed = false},
       kRedacted},
      {"allowed browser page",
       {.appRunning = true, .allowed = true, .browser = true, .pageAllowed = true},
       kLive},
      {"page facts of a non-browser are not asked",
       {.appRunning = true, .allowed = true, .browser = false, .pageAllowed = false},
       kLive},
      {"locked browser",
       {.appRunning = true, .allowed = true, .locked = true, .browser = true},
       kRedacted},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure message; the loop goes on, so one run reports every failing
    // row.
    SCOPED_TRACE(c.name);
    // Equality covers the reason as well as the kind, so ending with "app_denied" where "app_quit"
    // is expected fails.
    EXPECT_EQ(previewDecision(c.facts), c.verdict);
  }
}

// The rows at 4.9 s and 5.0 s stand on either side of the grace limit. The others show that a
// lock, a valid element or a window found again gives present whatever the elapsed time.
TEST(PreviewVerdictTest, LostWindowSettlesDuringTheUnlockGrace) {
  struct Case {
    const char* name;
    WindowElementFacts facts;
    PreviewWindowCheck check;
  };
  // In the row found again after 30 s the grace is long over, so only rebound can make it present.
  const Case cases[] = {
      {"lost 4.9 s after a lock",
       {.axInvalid = true, .sinceUnlock = 4.9},
       PreviewWindowCheck::settling},
      {"lost 5.0 s after a lock",
       {.axInvalid = true, .sinceUnlock = 5.0},
       PreviewWindowCheck::gone},
      {"lost, never locked", {.axInvalid = true}, PreviewWindowCheck::gone},
      {"lost but found again",
       {.axInvalid = true, .rebound = true, .sinceUnlock = 30},
       PreviewWindowCheck::present},
      {"lost while locked", {.locked = true, .axInvalid = true}, PreviewWindowCheck::present},
      {"element valid", {.axInvalid = false, .sinceUnlock = 1}, PreviewWindowCheck::present},
      {"lost just after a lock",
       {.axInvalid = true, .sinceUnlock = 0},
       PreviewWindowCheck::settling},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(previewWindowCheck(c.facts), c.check);
  }
}

TEST(PreviewVerdictTest, WindowCheckWords) {
  for (auto check :
       {PreviewWindowCheck::present, PreviewWindowCheck::settling, PreviewWindowCheck::gone}) {
    // Converting to a word and back must give the same value, which keeps the two functions in
    // step for all three checks.
    EXPECT_EQ(previewWindowCheckFrom(rawValue(check)), check);
  }
  EXPECT_EQ(rawValue(PreviewWindowCheck::settling), "settling");
  // Matching is exact: another case, a trailing space, an empty word or a near miss gives no value
  // instead of falling back to gone.
  for (const char* word : {"Present", "", "gone ", "settled", "PRESENT"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(previewWindowCheckFrom(word), std::nullopt);
  }
}

TEST(PreviewVerdictTest, RedactReasons) {
  struct Case {
    const char* name;
    // raw is the judgement before the settle gate and gated the one after it; the pair shows which
    // of them caused the black picture.
    PreviewVerdict raw, gated;
    bool locked;
    std::string_view reason;
  };
  // The locked flag matters only when raw is redacted. With raw live and gated redacted, the
  // reason stays "starting" even though locked is true.
  const Case cases[] = {
      {"judged redacted while locked", kRedacted, kRedacted, true, "screen_locked"},
      {"judged redacted, unlocked", kRedacted, kRedacted, false, "page_policy"},
      {"gate withheld a live picture", kLive, kRedacted, false, "starting"},
      {"gate withheld, locked flag ignored", kLive, kRedacted, true, "starting"},
      {"no picture could be made", kLive, kLive, false, "unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(previewRedactReason(c.raw, c.gated, c.locked), c.reason);
  }
}

// Covers how the judgement, the gate and the sample coverage combine, with the judgement taking
// precedence: a refused page keeps "page_policy" even when coverage is missing too.
TEST(PreviewVerdictTest, FramePlans) {
  struct Case {
    const char* name;
    PreviewVerdict judged, gated;
    bool covered, locked;
    bool black;
    PreviewVerdict shown;
    std::string_view reason;
  };
  // In the last row both verdicts are live but covered is false, so the plan swaps the gate's
  // verdict for redacted and gives black with "starting". The third row is the one picture shown
  // as captured, and its "unavailable" is just the leftover default.
  const Case cases[] = {
      {"judged redacted by the lock", kRedacted, kRedacted, true, true, true, kRedacted,
       "screen_locked"},
      {"judged redacted by the page, however covered", kRedacted, kLive, false, false, true,
       kRedacted, "page_policy"},
      {"live, settled and covered", kLive, kLive, true, false, false, kLive, "unavailable"},
      {"live but held by the gate", kLive, kRedacted, true, false, true, kRedacted, "starting"},
      {"live but the samples leave a gap", kLive, kLive, false, false, true, kRedacted,
       "starting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreviewFramePlan plan = previewFramePlan(c.judged, c.gated, c.covered, c.locked);
    EXPECT_EQ(plan.black, c.black);
    EXPECT_EQ(plan.shown, c.shown);
    EXPECT_EQ(plan.reason, c.reason);
  }
}

// Both waits are tested at the limit and just past it, because the comparison is strict: 2.0 s and
// 10.0 s must not start a capture, 2.01 s and 10.5 s must.
TEST(PreviewVerdictTest, CaptureRestarts) {
  struct Case {
    const char* name;
    CaptureStartFacts facts;
    bool start;
  };
  // The locked, minimized and targetless rows use 60 s, well past either wait, so only the
  // blocking fact can explain the refusal.
  const Case cases[] = {
      {"2.0 s, not starting", {.hasTarget = true, .sinceLastStart = 2.0}, false},
      {"2.01 s, not starting", {.hasTarget = true, .sinceLastStart = 2.01}, true},
      {"10.0 s while starting",
       {.hasTarget = true, .starting = true, .sinceLastStart = 10.0},
       false},
      {"10.5 s while starting",
       {.hasTarget = true, .starting = true, .sinceLastStart = 10.5},
       true},
      {"locked", {.locked = true, .hasTarget = true, .sinceLastStart = 60}, false},
      {"minimized", {.minimized = true, .hasTarget = true, .sinceLastStart = 60}, false},
      {"no target", {.hasTarget = false, .sinceLastStart = 60}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(previewShouldStartCapture(c.facts), c.start);
  }
}

// A still is taken over a span of time, so one live verdict is not enough. Two equal verdicts do
// not suffice either: ended then ended must be refused.
TEST(PreviewVerdictTest, FreshStillShowsOnlyBetweenTwoLiveVerdicts) {
  const PreviewVerdict ended = PreviewVerdict::ended("window_closed");
  EXPECT_TRUE(previewFreshShows(kLive, kLive));
  // Only the first pair names its type; the braced pairs after it convert to that type.
  for (const auto& [before, after] : {std::pair{kLive, kRedacted},
                                      {kRedacted, kLive},
                                      {kMinimized, kLive},
                                      {kLive, ended},
                                      {ended, ended}}) {
    // These rows have no names, so the trace is built from the state words, such as "live then
    // redacted".
    SCOPED_TRACE(testing::Message() << before.state() << " then " << after.state());
    EXPECT_FALSE(previewFreshShows(before, after));
  }
}

}  // namespace
}  // namespace pilotd
