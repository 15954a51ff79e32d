// The launch guard, stepped pass by pass on a fake clock over the simulated desktop,
// and its rules as tables.
#include "pilotd/confinement/launch_guard.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using namespace std::chrono_literals;
using orv::json::Value;

// The rule functions are checked as tables on both sides of their limits, then whole guards are
// stepped through a harness. A test moves the fake clock, changes the front app in the simulated
// desktop and calls pass() itself, so no real time goes by. Results are read from the front app,
// the restore records and the log lines. The scene starts with Notes in front and gives no app a
// window.
constexpr const char* kScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}}],
  "apps": [{"pid": 100, "bundle_id": "com.example.notes", "name": "Notes"},
           {"pid": 101, "bundle_id": "com.example.mail", "name": "Mail"},
           {"pid": 104, "bundle_id": "com.apple.Terminal", "name": "Terminal"}],
  "front": 100
})";
constexpr pid_t kNotes = 100;
constexpr pid_t kMail = 101;  // the launched app
constexpr pid_t kTerminal = 104;

TEST(LaunchGuardRules, HowLongItRuns) {
  struct Case {
    double elapsed;
    std::optional<double> windowSeenAt;
    bool active;
  };
  // The pairs sit around each limit: 8.0 s without a window, 3.0 s with an early window, and 4.0 +
  // 0.5 = 4.5 s with a late one.
  const Case cases[] = {
      {2.99, std::nullopt, true}, {7.99, std::nullopt, true}, {8.0, std::nullopt, false},
      {2.99, 1.0, true},          {3.0, 1.0, false},          {4.49, 4.0, true},
      {4.5, 4.0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(launchGuardActive(c.elapsed, c.windowSeenAt), c.active)
        << c.elapsed << " " << c.windowSeenAt.value_or(-1);
}

TEST(LaunchGuardRules, WhenToRestore) {
  EXPECT_TRUE(shouldRestoreFocus(kMail, kMail, kNotes, false));
  EXPECT_FALSE(shouldRestoreFocus(kMail, kMail, kNotes, true)) << "the user chose it";
  EXPECT_FALSE(shouldRestoreFocus(kNotes, kMail, kNotes, false)) << "not in front";
  EXPECT_FALSE(shouldRestoreFocus(std::nullopt, kMail, kNotes, false));
  EXPECT_FALSE(shouldRestoreFocus(kMail, kMail, kMail, false)) << "nothing else to restore";
  // Pid 0 counts as no previous app, just like an empty optional.
  EXPECT_FALSE(shouldRestoreFocus(kMail, kMail, 0, false));
  EXPECT_FALSE(shouldRestoreFocus(kMail, kMail, std::nullopt, false));
  EXPECT_TRUE(restoreInFlight(true, 0.4));
  // The settle time is exclusive: at exactly 0.5 s the restore is no longer in flight.
  EXPECT_FALSE(restoreInFlight(true, 0.5));
  EXPECT_FALSE(restoreInFlight(false, 0.1));
  EXPECT_FALSE(restoreInFlight(true, std::nullopt));
}

// The guard keeps references to the fixture, the input record and the restorer, so it is declared
// last: it is built after them and destroyed before them. It is emplaced in the constructor body,
// when all members exist.
struct GuardHarness {
  GuardHarness() {
    guard.emplace(LaunchGuard::Parts{.desktop = fixture.desktop,
                                     .userInput = userInput,
                                     .restorer = restorer,
                                     .inputWatchLive = [this] { return watched; }},
                  app(kMail), app(kNotes), fixture.clock.now());
  }
  // The pid must be in the scene and still running, as the result is dereferenced without a check.
  orv::desktop::RunningApp app(pid_t pid) { return *fixture.desktop.workspace.runningApp(pid); }
  pid_t front() { return fixture.desktop.workspace.frontmostApp()->pid(); }
  void activate(pid_t pid) { fixture.sim.world().activate(pid); }
  std::vector<Value> restored() {
    std::lock_guard lock(mu);
    return lines;
  }

  orv::test::SimFixture fixture{kScene};
  UserInputRecord userInput;
  std::mutex mu;
  std::vector<Value> lines;
  std::vector<std::string> log;
  // Read through the lambda at each call, so a test can change it after the guard was built.
  bool watched = true;
  // The first callback collects the structured records, the second the readable log lines.
  FocusRestorer restorer{fixture.desktop,
                         [this](const Value& line) {
                           std::lock_guard lock(mu);
                           lines.push_back(line);
                         },
                         [this](std::string_view line) { log.emplace_back(line); }};
  std::optional<LaunchGuard> guard;
};

TEST(LaunchGuard, RestoresTwiceThenEnds) {
  GuardHarness h;
  EXPECT_TRUE(h.guard->pass());
  h.fixture.clock.advance(1s);
  h.activate(kMail);
  EXPECT_TRUE(h.guard->pass());
  EXPECT_EQ(h.front(), kNotes);
  ASSERT_EQ(h.restored().size(), 1U);
  EXPECT_EQ(h.restored()[0]["reason"], "launch");
  EXPECT_EQ(h.restored()[0]["restored_bundle_id"], "com.example.notes");
  EXPECT_EQ(h.log[0],
            "[helper] focus_restored (launch): Mail came to the front by itself; requested "
            "com.example.notes back (requested=true, not confirmed)");

  // Back in front 0.3 s later: that restore still counts as in flight.
  h.fixture.clock.advance(300ms);
  // No pass ran while Notes was in front, so the time of the last restore is still set. Such a
  // pass would have cleared it and this takeover would be restored at once.
  h.activate(kMail);
  EXPECT_TRUE(h.guard->pass());
  EXPECT_EQ(h.restored().size(), 1U);
  // Now 0.6 s after the first restore, past the 0.5 s settle time, so Mail in front counts as a
  // new takeover.
  h.fixture.clock.advance(300ms);
  EXPECT_FALSE(h.guard->pass()) << "the second restore ends the guard";
  EXPECT_EQ(h.restored().size(), 2U);
  EXPECT_EQ(h.front(), kNotes);
}

TEST(LaunchGuard, TheUsersChoiceOrNoWatchedInputEndsIt) {
  {
    GuardHarness h;
    // The click on Mail comes one second before Mail takes the front and still counts as the
    // user's choice.
    h.userInput.noteClick({h.fixture.clock.now(), kMail, false});
    h.fixture.clock.advance(1s);
    h.activate(kMail);
    EXPECT_FALSE(h.guard->pass());
    EXPECT_TRUE(h.restored().empty());
    EXPECT_EQ(h.front(), kMail);
  }
  {
    GuardHarness h;
    // There is no consent here either, so a restore would be due; without watched input it is only
    // reported.
    h.watched = false;
    h.activate(kMail);
    EXPECT_FALSE(h.guard->pass());
    EXPECT_TRUE(h.restored().empty());
    ASSERT_EQ(h.log.size(), 1U);
    EXPECT_EQ(h.log[0],
              "[helper] focus_guard report_only (launch): Mail came to the front by itself; not "
              "restored (no event tap)");
  }
}

TEST(LaunchGuard, TheAppTheUserTurnsToBecomesThePreviousApp) {
  GuardHarness h;
  h.activate(kTerminal);
  // This pass is what records Terminal as the app to return to. Without it the guard would still
  // hold Notes from its construction.
  EXPECT_TRUE(h.guard->pass());
  h.fixture.clock.advance(1s);
  h.activate(kMail);
  EXPECT_TRUE(h.guard->pass());
  EXPECT_EQ(h.front(), kTerminal);
  ASSERT_EQ(h.restored().size(), 1U);
  EXPECT_EQ(h.restored()[0]["restored_bundle_id"], "com.apple.Terminal");
}

TEST(LaunchGuard, EndsAfterEightSecondsWithoutAWindowOrWhenTheAppQuits) {
  GuardHarness h;
  // Mail never shows a window, so the 8 s limit applies: 7.9 s is still inside, 8.0 s is not.
  h.fixture.clock.advance(7900ms);
  EXPECT_TRUE(h.guard->pass());
  h.fixture.clock.advance(100ms);
  EXPECT_FALSE(h.guard->pass());

  GuardHarness quits;
  // The clock hasn't moved, so the false result can only come from the ended process, not from a
  // time limit.
  quits.fixture.sim.world().terminate(kMail);
  EXPECT_TRUE(quits.guard->appTerminated());
  EXPECT_FALSE(quits.guard->pass());
}

}  // namespace
}  // namespace pilotd
