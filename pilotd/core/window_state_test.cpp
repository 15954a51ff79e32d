// Window state of an app, the no-window error, and the settle wait for a main window.
#include "pilotd/core/window_state.h"

#include <gtest/gtest.h>

#include "platform/sim/control_channel.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::desktop::AXElementRef;
using orv::desktop::RunningApp;
using orv::desktop::WindowId;

// Minimised only (10), too narrow plus a panel (20), on screen (30), none (40), and a
// window that comes on screen later (50).
constexpr const char* kScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}}],
  "apps": [
    {"pid": 10, "bundle_id": "com.example.min", "name": "Min"},
    {"pid": 20, "bundle_id": "com.example.thin", "name": "Thin"},
    {"pid": 30, "bundle_id": "com.example.open", "name": "Open"},
    {"pid": 40, "bundle_id": "com.example.none", "name": "None"},
    {"pid": 50, "bundle_id": "com.example.late", "name": "Late"}
  ],
  "windows": [
    {"number": 1, "pid": 10, "minimized": true, "bounds": {"x": 0, "y": 0, "width": 400, "height": 300}},
    {"number": 2, "pid": 20, "bounds": {"x": 0, "y": 0, "width": 40, "height": 300}},
    {"number": 3, "pid": 20, "layer": 3, "bounds": {"x": 0, "y": 0, "width": 400, "height": 300}},
    {"number": 4, "pid": 30, "bounds": {"x": 0, "y": 0, "width": 400, "height": 300}},
    {"number": 5, "pid": 50, "bounds": {"x": 0, "y": 0, "width": 400, "height": 300}}
  ],
  "front": 30
})";

// Runs the window-state code on a simulated desktop whose scene gives each pid one situation to
// stand for. The fixture's lookup reads the same simulated world as the window list, and the tests
// hand it to `appWindowSettled` as the caller's part. Waits are measured on a fake clock, and
// control lines change the world during a test, to lock the screen or hold a window back. The
// order of the reasons is tested apart, without a desktop.
class WindowStateTest : public ::testing::Test {
 protected:
  WindowStateTest() : fixture_(kScene) {}

  RunningApp app(pid_t pid) { return desktop_.workspace.runningApp(pid).value(); }

  // The app's window with that number, or its main window for 0, as the snapshot
  // code finds it.
  AXElementRef appWindow(const RunningApp& a, WindowId id) {
    // Only the node number leaves the callback; the window pointer is used nowhere outside the
    // read of the world.
    const orv::sim::NodeId node =
        sim_.world().read([&](const orv::sim::WorldState& s) -> orv::sim::NodeId {
          const orv::sim::SimWindow* w = id == 0 ? s.mainWindow(a.pid()) : s.window(id);
          // 0 stands for no window, and a window of another app counts as none: app 10 asking for
          // number 4 gets 0, since that window belongs to pid 30.
          return w != nullptr && w->pid == a.pid() ? w->axNode : 0;
        });
    return node == 0 ? nullptr : sim_.accessibility().element(node);
  }

  AppWindowLookup lookup() {
    // Captures the fixture by `this`, so the lookup must not be kept beyond the test.
    return [this](const RunningApp& a, WindowId id) { return appWindow(a, id); };
  }

  // Must stay the first member: the references below bind to its parts, and members are
  // initialised in the order they are declared.
  orv::test::SimFixture fixture_;
  orv::test::FakeClock& clock_ = fixture_.clock;
  orv::sim::SimDesktop& sim_ = fixture_.sim;
  orv::desktop::Desktop& desktop_ = fixture_.desktop;
};

TEST_F(WindowStateTest, WindowStateOfApps) {
  struct Case {
    pid_t pid;
    bool onScreen;
    bool offScreen;
  };
  // Pid 20 has two windows that fail for different reasons, one only 40 points wide and one on
  // layer 3, so neither flag may be set.
  const Case cases[] = {
      {10, false, true}, {20, false, false}, {30, true, false}, {40, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pid);
    const WindowState state = appCGWindowState(desktop_.windows, c.pid);
    EXPECT_EQ(state.onScreen, c.onScreen);
    EXPECT_EQ(state.offScreen, c.offScreen);
  }
}

TEST(NoWindowReasonTest, RuleOrderAndRawValues) {
  // Each line clears the flag that won in the line before and leaves the lower ones set, which
  // proves the precedence and not just the mapping.
  EXPECT_EQ(noWindowReason(true, true, true), NoWindowReason::locked);
  EXPECT_EQ(noWindowReason(false, true, true), NoWindowReason::changed);
  EXPECT_EQ(noWindowReason(false, false, true), NoWindowReason::elsewhere);
  EXPECT_EQ(noWindowReason(false, false, false), NoWindowReason::none);
  for (auto r : {NoWindowReason::locked, NoWindowReason::changed, NoWindowReason::elsewhere,
                 NoWindowReason::none}) {
    EXPECT_EQ(noWindowReasonFromRaw(rawValue(r)), r);
  }
  // The match is exact, so a capital letter is enough to find nothing.
  EXPECT_EQ(noWindowReasonFromRaw("Locked"), std::nullopt);
}

TEST_F(WindowStateTest, NoWindowErrors) {
  struct Case {
    pid_t pid;
    const char* text;
  };
  // The minimised window of pid 10 gets the text about another Space, because the off-screen flag
  // doesn't tell the two apart. Pid 30 does have a readable window; the error goes by the window
  // list alone and doesn't try the lookup.
  const Case cases[] = {
      {10,
       "ACTION_FAILED: Min's window is on another Space and isn't reachable; stop and report "
       "back to the parent agent (don't search menus or focus apps)"},
      {30,
       "ACTION_FAILED: Open's windows changed while they were read (e.g. a window just closed); "
       "take a fresh ax_snapshot once. If this repeats, its window isn't readable through "
       "accessibility; report back to the parent agent."},
      {40,
       "ACTION_FAILED: None has no open window; open one from its menu bar (ax_snapshot with "
       "include_menubar) if the task needs it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pid);
    const RunningApp a = app(c.pid);
    const HelperError e = noWindowError(desktop_, a, a.localizedName.value());
    EXPECT_EQ(e.code, "ACTION_FAILED");
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.reason, "NO_WINDOW");
  }
  // Done last because the lock stays on for the rest of the test. App 10 was "elsewhere" above and
  // now gets the lock error, which shows that the lock is tested first.
  orv::sim::handleControlLine(sim_.world(), R"({"cmd":"lock"})");
  const HelperError locked = noWindowError(desktop_, app(10), "Min");
  EXPECT_EQ(locked.code, "SCREEN_LOCKED");
  EXPECT_EQ(locked.reason, "");
}

TEST_F(WindowStateTest, SettleReturnsAtOnceWithoutAWindowOnItsWay) {
  const auto start = clock_.now();
  EXPECT_EQ(appWindowSettled(desktop_, app(40), 0, lookup()), nullptr);   // nothing listed
  // App 10 has a window listed off screen, so with id 0 this call would wait; the nonzero id alone
  // makes it return at once.
  EXPECT_EQ(appWindowSettled(desktop_, app(10), 99, lookup()), nullptr);  // a window number
  // An unmoved clock proves that neither call slept.
  EXPECT_EQ(clock_.now(), start);
  EXPECT_NE(appWindowSettled(desktop_, app(30), 0, lookup()), nullptr);
}

TEST_F(WindowStateTest, SettleWaitsForAWindowThatAppearsLater) {
  // The delay must have been accepted, or window 5 could be there from the start and no wait would
  // be measured.
  ASSERT_EQ(orv::sim::handleControlLine(sim_.world(),
                                        R"({"cmd":"delay_window","number":5,"after_ms":300})")
                .value("ok", false),
            true);
  const auto start = clock_.now();
  // Confirms that the first lookup inside `appWindowSettled` will miss, so the window can only
  // come from polling.
  EXPECT_EQ(appWindow(app(50), 0), nullptr);
  const AXElementRef w = appWindowSettled(desktop_, app(50), 0, lookup());
  ASSERT_NE(w, nullptr);
  const auto waited = clock_.now() - start;
  // With looks every 100 ms, a window due after 300 ms is found at the third or, at the latest,
  // the fourth look. The wait lasts that long only because the window is listed while it is held
  // back; an empty list would end it at once.
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LE(waited, std::chrono::milliseconds(400));
}

TEST_F(WindowStateTest, SettleGivesUpAfterItsLongestWait) {
  // Minimised: listed off screen, but no main window ever turns up.
  const auto start = clock_.now();
  EXPECT_EQ(appWindowSettled(desktop_, app(10), 0, lookup()), nullptr);
  const auto waited = clock_.now() - start;
  EXPECT_GE(waited, kWindowSettle);
  // The limit is tested before each sleep: at 800 ms it isn't exceeded yet, so one more poll
  // follows and the wait ends at 900.
  EXPECT_LE(waited, kWindowSettle + kWindowSettlePoll);
}

}  // namespace
}  // namespace pilotd
