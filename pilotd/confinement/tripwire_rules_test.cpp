// The tripwire's pure rules, as tables of the numbers the self-test ops pass.
#include "pilotd/confinement/tripwire_rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace pilotd {
namespace {

// Checks the tripwire rules against literal numbers, mostly in tables whose rows lie on a limit or
// just past it, so that a changed constant or comparison fails a traceable row. The rules keep no
// state, so the tests need no fixture and can run in any order. Infinity serves as the time since
// something that never happened, because it exceeds every finite quiet period.
constexpr double kNever = std::numeric_limits<double>::infinity();

TEST(TripwireRules, WindowFollowsTheActorsWork) {
  struct Case {
    double targetAge;
    bool opRunning;
    std::optional<double> sinceOpEnd;
    TripwireWindow expected;
  };
  // The rows at age 500 show that a running op, or one that ended exactly 8.0 s ago, outweighs an
  // old target. At 9.0 s the cooldown is over and age decides: 5 is report-only, 121 is expired.
  // The 120.0 row pins the inclusive limit with no ended op at all.
  const Case cases[] = {
      {500, true, std::nullopt, TripwireWindow::active},
      {500, false, 8.0, TripwireWindow::active},
      {5, false, 9.0, TripwireWindow::reportOnly},
      {120.0, false, std::nullopt, TripwireWindow::reportOnly},
      {121, false, 9.0, TripwireWindow::expired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "age " << c.targetAge << " running " << c.opRunning);
    EXPECT_EQ(tripwireWindow(c.targetAge, c.opRunning, c.sinceOpEnd), c.expected);
  }
}

TEST(TripwireRules, WindowNamesRoundTripAndNothingElseParses) {
  for (TripwireWindow w :
       {TripwireWindow::active, TripwireWindow::reportOnly, TripwireWindow::expired})
    EXPECT_EQ(tripwireWindowNamed(tripwireWindowName(w)), w);
  EXPECT_EQ(tripwireWindowName(TripwireWindow::reportOnly), "report_only");
  // Matching is exact: a capital letter, the enumerator's own spelling and a trailing space each
  // fail.
  for (const char* bad : {"", "Active", "reportOnly", "expired "})
    EXPECT_FALSE(tripwireWindowNamed(bad)) << bad;
}

TEST(TripwireRules, UnexplainedNeedsATargetAndNoCause) {
  struct Case {
    const char* name;
    bool isTarget;
    double targetAge;
    bool consented;
    double sinceHelper;
    double sinceInject;
    bool expected;
  };
  // The first row is the baseline and each later row changes one input of it, so a failing row
  // points to one condition. The pair 1.9 and 2.0 shows that the quiet period is over at exactly
  // two seconds.
  const Case cases[] = {
      {"self-activated target", true, 3, false, kNever, 10, true},
      {"not a target", false, 3, false, kNever, 10, false},
      {"target too old", true, 121, false, kNever, 10, false},
      {"consented", true, 3, true, kNever, 10, false},
      {"helper focus 1.9 s ago", true, 3, false, 1.9, 10, false},
      {"helper focus 2.0 s ago", true, 3, false, 2.0, 10, true},
      {"injected click 1.0 s ago", true, 3, false, kNever, 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        activationUnexplained(c.isTarget, c.targetAge, c.consented, c.sinceHelper, c.sinceInject),
        c.expected);
  }
}

TEST(TripwireRules, SkipReasonTakesTheFirstMatch) {
  struct Case {
    int recent;
    bool hasUserFront;
    bool watched;
    TripwireWindow window;
    std::optional<std::string> expected;
  };
  // Each row removes the reason reported by the row above while later reasons still hold, which
  // pins the order of the checks. The fourth row also lowers the count from 5 to 3, the limit
  // itself, and the last shows that 2 still restores.
  const Case cases[] = {
      {5, false, false, TripwireWindow::reportOnly, "no_event_tap"},
      {5, false, true, TripwireWindow::reportOnly, "outside_active_window"},
      {5, false, true, TripwireWindow::active, "no_user_front"},
      {3, true, true, TripwireWindow::active, "rate_limited"},
      {2, true, true, TripwireWindow::active, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.value_or("restore"));
    EXPECT_EQ(tripwireSkipReason(c.recent, c.hasUserFront, c.watched, c.window), c.expected);
  }
}

TEST(TripwireRules, UserFrontIsWhatTheUserChose) {
  struct Case {
    bool isTarget, consented, helperCaused;
    TripwireWindow window;
    bool expected;
  };
  // The fourth and fifth rows differ only in the window: an unconsented target is accepted once
  // expired, but not while report-only. The last row shows that consent does not outweigh the
  // helper's own cause.
  const Case cases[] = {
      {false, false, false, TripwireWindow::expired, true},
      {false, false, true, TripwireWindow::expired, false},
      {true, true, false, TripwireWindow::active, true},
      {true, false, false, TripwireWindow::expired, true},
      {true, false, false, TripwireWindow::reportOnly, false},
      {true, true, true, TripwireWindow::active, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.isTarget << c.consented << c.helperCaused);
    EXPECT_EQ(tripwireIsUserFront(c.isTarget, c.consented, c.helperCaused, c.window), c.expected);
  }
}

TEST(TripwireRules, NoteTextSaysWhetherARestoreWasAsked) {
  EXPECT_EQ(tripwireNoteText("Notes", true),
            "Note: Notes came to the front by itself (no user input) after your recent actions, "
            "interrupting the user. Prefer actions that don't open windows, sheets or menus in "
            "Notes. Bringing the user's app back to the front was requested (not confirmed).");
  EXPECT_TRUE(tripwireNoteText("Notes", false).ends_with("Focus was not changed back."));
}

TEST(TripwireRules, IdleSecondsToOneDecimalHalvesAway) {
  EXPECT_DOUBLE_EQ(roundedTenths(12.34), 12.3);
  // 0.25 times 10 is exactly 2.5 in binary, so this is a true half and does test the rounding
  // direction.
  EXPECT_DOUBLE_EQ(roundedTenths(0.25), 0.3);
  EXPECT_DOUBLE_EQ(roundedTenths(0), 0);
}

}  // namespace
}  // namespace pilotd
