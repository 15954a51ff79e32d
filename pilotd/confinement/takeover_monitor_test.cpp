// The takeover monitor on the simulated desktop: which mode it starts in, the move to
// the event tap, real input injected as the hardware makes it, a tap the system
// disables, and a storm of posted and injected events against the tap, the poller and
// the tripwire's observer at once (the sanitizer builds run this too).
#include "pilotd/confinement/takeover_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "pilotd/confinement/activation_tripwire.h"
#include "pilotd/confinement/helper_tag.h"
#include "platform/sim/control_channel.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using namespace std::chrono_literals;
using orv::json::Value;

// The tests aim by these bounds: (450, 100) is on Mail, (100, 500) on the Hub and (600, 600) on no
// window. Notes is in front, so a key press is not typing into the Hub.
constexpr const char* kScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}}],
  "apps": [{"pid": 100, "bundle_id": "com.example.notes", "name": "Notes"},
           {"pid": 101, "bundle_id": "com.example.mail", "name": "Mail"},
           {"pid": 102, "bundle_id": "org.orv.hub", "name": "Hub"}],
  "windows": [{"number": 11, "pid": 100, "title": "N", "bounds": {"x": 0, "y": 0, "width": 300, "height": 300}},
              {"number": 12, "pid": 101, "title": "M", "bounds": {"x": 400, "y": 0, "width": 300, "height": 300}},
              {"number": 13, "pid": 102, "title": "H", "bounds": {"x": 0, "y": 400, "width": 300, "height": 300}}],
  "front": 100,
  "pointer": {"x": 10, "y": 10}
})";

// The Hub's pid in kScene; isHub compares nothing else, so the two must change together.
constexpr pid_t kHub = 102;

struct MonitorHarness {
  explicit MonitorHarness(bool pollOnly = false) : monitor(make(pollOnly)) {}

  // Can be called again for a second monitor on the same desktop, takeover state and line list, as
  // the storm test does. The callbacks capture the harness, so a monitor must not outlive it.
  std::shared_ptr<EventTapTakeoverMonitor> make(bool pollOnly) {
    return std::make_shared<EventTapTakeoverMonitor>(EventTapTakeoverMonitor::Parts{
        .desktop = fixture.desktop,
        .takeover = takeover,
        .abortState = abortState,
        .emit = [this](const Value& line) { record(line); },
        .log =
            [this](std::string_view message) {
              // The log, like the lines, is written under `mu`, since callbacks can come from
              // other threads.
              std::lock_guard lock(mu);
              logLines.emplace_back(message);
            },
        .isHub = [](const orv::desktop::RunningApp& app) { return app.pid() == kHub; },
        .windowStackAt =
            [this](orv::desktop::Point p) {
              std::vector<orv::desktop::RunningApp> out;
              // If the window list cannot be read, the stack is empty and the point counts as off
              // the Hub. Windows without bounds or an owner are skipped.
              const auto windows = fixture.desktop.windows.copyWindowInfo(
                  orv::desktop::kWindowListOptionOnScreenOnly, 0);
              for (const auto& w : windows.value_or(std::vector<orv::desktop::WindowInfo>{}))
                if (w.bounds && w.ownerPid && w.bounds->contains(p))
                  if (auto app = fixture.desktop.workspace.runningApp(*w.ownerPid))
                    out.push_back(*app);
              return out;
            },
        .noteUserInput =
            [this](orv::desktop::EventType, const orv::desktop::Event&) { ++noted; },
        .ourSourceStateID = [] { return std::int64_t{4242}; },
        .pollOnly = pollOnly,
    });
  }

  // Runs on whichever thread reports: the tap's own or one of the pool's.
  void record(const Value& line) {
    std::lock_guard lock(mu);
    lines.push_back(line);
  }
  // Hands out a copy made under `mu`, so a test can inspect it while the monitor goes on
  // reporting.
  std::vector<Value> takeovers() {
    std::lock_guard lock(mu);
    std::vector<Value> out;
    for (const Value& l : lines)
      if (l.value("event", "") == "takeover") out.push_back(l);
    return out;
  }
  // lastInjectEnd comes from the fake clock, so the poller stays quiet until the test advances it,
  // however much real time passes. Storing the pointer's real position keeps a still pointer from
  // counting as moved.
  void arm() {
    orv::MutexLock lock(takeover.stateLock);
    takeover.armed = true;
    takeover.lastInjectEnd = fixture.clock.now();
    takeover.lastMousePos = fixture.desktop.pointer.location();
  }
  Value control(const std::string& line) {
    return orv::sim::handleControlLine(fixture.sim.world(), line);
  }
  // The tap's thread serves events once its run loop runs; until then none reach it.
  void waitForTap() {
    // Sent while nothing is armed, so the key is noted but takes nothing over. Call this before
    // arm(), or the probe itself would be the takeover.
    control(R"({"cmd":"user_key","key_code":0})");
    while (noted.load() == 0) std::this_thread::yield();
    // Back to zero, so that a test counts only its own events.
    noted = 0;
  }

  orv::test::SimFixture fixture{kScene};
  TakeoverState takeover;
  std::shared_ptr<AbortState> abortState = std::make_shared<AbortState>();
  // Atomic because the tap's thread counts while the test's thread waits on it.
  std::atomic<int> noted{0};
  std::mutex mu;
  std::vector<Value> lines;
  std::vector<std::string> logLines;
  // Declared last: make() needs the members above, and destroying the monitor first joins the
  // tap's thread while the lock and the lists it writes to still exist.
  std::shared_ptr<EventTapTakeoverMonitor> monitor;
};

TEST(TakeoverMonitor, StartsOnTheTapOnceAndAUserClickTakesOver) {
  MonitorHarness h;
  EXPECT_EQ(h.monitor->monitorState().started, false);
  EXPECT_TRUE(h.monitor->ensureTakeoverMonitor());
  // The second call starts nothing, which the two log lines below confirm.
  EXPECT_FALSE(h.monitor->ensureTakeoverMonitor());
  const MonitorState state = h.monitor->monitorState();
  EXPECT_TRUE(state.started && state.tapMode && state.inputWatchLive);
  EXPECT_EQ(h.logLines, (std::vector<std::string>{"takeover detection: event tap",
                                                  "focus guard: active"}));
  h.waitForTap();
  h.arm();
  // The click is on Mail's window. The test reads the report as soon as this returns, so it relies
  // on the tap having handled the event by then.
  ASSERT_EQ(h.control(R"({"cmd":"user_click","x":450,"y":100})")["ok"], true);
  const auto reports = h.takeovers();
  // The release that follows the press finds the monitor disarmed and adds no second line.
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0]["reason"], "hid_input:1");
  EXPECT_TRUE(h.abortState->isAborted());
}

TEST(TakeoverMonitor, TheHelpersOwnEventsAndClicksOnTheHubNeverTakeOver) {
  MonitorHarness h;
  h.monitor->ensureTakeoverMonitor();
  h.waitForTap();
  h.arm();
  orv::desktop::Event own = orv::desktop::makeMouseEvent(
      nullptr, orv::desktop::EventType::leftMouseDown, {450, 100}, orv::desktop::MouseButton::left);
  // The event has no source object, so the tag is what marks it as the helper's.
  own.setIntegerField(orv::desktop::kCGEventSourceUserData, kHelperTag);
  h.fixture.desktop.events.post(orv::desktop::EventTapLocation::hid, own);
  h.control(R"({"cmd":"user_click","x":100,"y":500})");  // on the Hub's window
  h.control(R"({"cmd":"user_move","x":600,"y":600})");
  EXPECT_TRUE(h.takeovers().empty());
  // The tagged click and the pointer move add nothing to this count.
  EXPECT_EQ(h.noted.load(), 2) << "the Hub click's press and release";
}

TEST(TakeoverMonitor, ADisabledTapIsEnabledAgainAtOnce) {
  MonitorHarness h;
  h.monitor->ensureTakeoverMonitor();
  h.waitForTap();
  ASSERT_EQ(h.control(R"({"cmd":"disable_event_taps","reason":"timeout"})")["ok"], true);
  // Live again without a call from the test: the core answered the notice by enabling the tap.
  EXPECT_TRUE(h.monitor->monitorState().inputWatchLive);
  // Armed only now, so the report below proves that events reach the tap after it was disabled.
  h.arm();
  h.control(R"({"cmd":"user_key","key_code":12})");
  ASSERT_EQ(h.takeovers().size(), 1U);
  EXPECT_EQ(h.takeovers()[0]["reason"], "hid_input:10");
}

TEST(TakeoverMonitor, PollingWhenTheTapCannotBeMadeOrIsNotWanted) {
  struct Case {
    const char* name;
    bool pollOnly;
    // A control line sent before the start to make the tap impossible; the pollOnly row needs
    // none.
    const char* setUp;
    bool upgrades;
  };
  const Case cases[] = {
      {"ORV_DESKTOP_TAKEOVER=poll", true, nullptr, false},
      {"tap creation fails", false, R"({"cmd":"set_event_taps","create_fails":true})", true},
      {"no Accessibility grant", false, R"({"cmd":"set_grants","accessibility":false})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorHarness h(c.pollOnly);
    if (c.setUp) {
      ASSERT_EQ(h.control(c.setUp)["ok"], true);
    }
    EXPECT_TRUE(h.monitor->ensureTakeoverMonitor());
    MonitorState state = h.monitor->monitorState();
    EXPECT_TRUE(state.started);
    // Started without tap mode is the polling state; inputWatchLive stays false there because it
    // describes the tap.
    EXPECT_FALSE(state.tapMode);
    EXPECT_FALSE(state.inputWatchLive);
    ASSERT_GE(h.logLines.size(), 2U);
    EXPECT_EQ(h.logLines[0], "takeover detection: HID idle polling (no event tap)");
    // Both obstacles are lifted in every row, so from here only pollOnly can hold the upgrade
    // back.
    h.control(R"({"cmd":"set_event_taps","create_fails":false})");
    h.control(R"({"cmd":"set_grants","accessibility":true})");
    EXPECT_EQ(h.monitor->upgradeToEventTap(), c.upgrades);
    // Refused for two reasons: the upgraded rows are already in tap mode, and the pollOnly row may
    // never use one.
    EXPECT_FALSE(h.monitor->upgradeToEventTap()) << "tap mode is final";
    state = h.monitor->monitorState();
    EXPECT_EQ(state.tapMode, c.upgrades);
    if (c.upgrades) {
      // An upgrade logs the guard's new state last, after the line about the tap.
      EXPECT_EQ(h.logLines.back(), "focus guard: active");
    }
  }
}

// The fake clock puts the key 0.5 s after arming, past kQuiet, and 0.05 s before the look. It
// stands still afterwards, so the idle time is 0.05 s whenever the real timer fires.
TEST(TakeoverMonitor, ThePollerSeesRealInputAfterTheQuietSpan) {
  MonitorHarness h(/*pollOnly=*/true);
  h.monitor->ensureTakeoverMonitor();
  h.arm();
  h.fixture.clock.advance(500ms);
  h.control(R"({"cmd":"user_key","key_code":12})");
  h.fixture.clock.advance(50ms);
  // The timer fires on real time every 0.1 s after its first 0.5 s.
  for (int i = 0; i < 400 && h.takeovers().empty(); ++i) std::this_thread::sleep_for(10ms);
  // The loop above gives the timer up to about 4 s of real time; if no report came, the next check
  // fails instead of hanging.
  const auto reports = h.takeovers();
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0]["reason"], "hid_input");
  EXPECT_NEAR(reports[0]["idle_s"].get<double>(), 0.05, 1e-9);
}

// The tap, a poller and the tripwire's observer against posted and injected events,
// armings and activations from several threads at once.
TEST(TakeoverMonitor, StormOfPostedAndInjectedEvents) {
  MonitorHarness tap;
  tap.monitor->ensureTakeoverMonitor();
  tap.waitForTap();
  MonitorHarness& h = tap;
  // A second monitor polls the same desktop and takeover state.
  const auto poller = h.make(/*pollOnly=*/true);
  poller->ensureTakeoverMonitor();

  // Only the tripwire gets this record; the harness's noteUserInput just counts and writes nothing
  // to it.
  const auto userInput = std::make_shared<UserInputRecord>();
  std::atomic<int> tripLines{0};
  // Tripwire lines go to a counter of their own and never mix with the takeover lines checked at
  // the end.
  const auto emitTrip = [&tripLines](const Value&) { ++tripLines; };
  auto tripwire = WorkspaceActivationTripwire::create({
      .desktop = h.fixture.desktop,
      .takeover = h.takeover,
      .monitor = h.monitor,
      .userInput = userInput,
      .restorer = std::make_shared<FocusRestorer>(h.fixture.desktop, emitTrip,
                                                  [](std::string_view) {}),
      .emit = emitTrip,
      .hidIdle = [] { return 0.0; },
  });
  tripwire->ensureActivationTripwire();

  std::atomic<int> armings{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {  // the helper's own input
    // The same state id that make() hands the monitor, plus the helper's tag, so none of these
    // clicks may count as the user's.
    const orv::desktop::EventSource src{4242, kHelperTag};
    for (int i = 0; i < 300; ++i)
      h.fixture.desktop.events.post(
          orv::desktop::EventTapLocation::hid,
          orv::desktop::makeMouseEvent(&src, orv::desktop::EventType::leftMouseDown,
                                       {double(i % 700), 50}, orv::desktop::MouseButton::left));
  });
  threads.emplace_back([&] {  // the user's
    // Odd rounds click on Mail; even rounds press a key that also activates Notes, which gives the
    // activation observers work too.
    for (int i = 0; i < 150; ++i)
      h.control(i % 2 ? R"({"cmd":"user_click","x":450,"y":100})"
                      : R"({"cmd":"user_key","key_code":48,"flags":1048576,
                            "activates":"com.example.notes"})");
  });
  threads.emplace_back([&] {  // arming, as arm_takeover does
    // Arms again without pause, since each takeover disarms and the storm would otherwise be over
    // after the first.
    while (!stop) {
      h.arm();
      ++armings;
      std::this_thread::yield();
    }
  });
  threads.emplace_back([&] {  // background ops of two actors
    for (int i = 0; i < 300; ++i) {
      // Alternates two tags so that ops of different actors follow each other, each running the
      // full sequence from begin to takeNote.
      const std::string tag = i % 2 ? "a1" : "a2";
      tripwire->tripwireOpBegan(tag);
      tripwire->noteTarget(*h.fixture.desktop.workspace.runningApp(101), tag);
      tripwire->tripwireOpEnded(tag);
      (void)tripwire->takeNote(tag);
    }
  });
  // These three loops are finite. The arming thread runs until `stop`, so it is joined after the
  // flag is set; joining it here would never return.
  for (const std::size_t i : {0, 1, 3}) threads[i].join();
  stop = true;
  threads[2].join();
  tripwire->drain();
  // An arming gives at most one line, even with two monitors reporting. There can be fewer,
  // because arming again before any input came uses up an arming without a line.
  EXPECT_LE(h.takeovers().size(), static_cast<std::size_t>(armings.load()));
  EXPECT_FALSE(h.takeovers().empty());
}

}  // namespace
}  // namespace pilotd
