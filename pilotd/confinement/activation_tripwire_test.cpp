// The activation tripwire on the simulated desktop and a fake clock: apps of the
// confinement scene come to the front through the world's activation (observers run as
// for a real activation), and the tripwire's events, notes and restores are read back.
#include "pilotd/confinement/activation_tripwire.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "tests/fakes/pilotd/confinement_desktop.h"

namespace pilotd {
namespace {

using namespace std::chrono_literals;
using orv::json::Value;

constexpr pid_t kNotes = 100;  // frontmost at start: the user's app
constexpr pid_t kMail = 101;   // the actor's target

class FakeMonitor final : public TakeoverMonitor {
 public:
  // True just for the call that turns `started` from false to true. The default state below has it
  // true already, so the answer here is false.
  bool ensureTakeoverMonitor() override { return !std::exchange(state.started, true); }
  bool upgradeToEventTap() override { return false; }
  [[nodiscard]] MonitorState monitorState() const override { return state; }
  MonitorState state{.started = true, .tapMode = true, .inputWatchLive = true};
};

// The tripwire on the confinement scene with a watched event tap, recording every line.
struct TripwireHarness {
  // The callbacks capture `this`, so the harness has to stay at one address; the mutex member
  // already rules out copying and moving. The body runs after the member initialisers, so `desk`,
  // `monitor` and `userInput` exist when the tripwire is built from them.
  TripwireHarness() {
    tripwire = WorkspaceActivationTripwire::create({
        .desktop = desk.desktop,
        .takeover = desk.context.takeover,
        .monitor = monitor,
        .userInput = userInput,
        .restorer = std::make_shared<FocusRestorer>(
            desk.desktop, [this](const Value& line) { record(line); },
            [this](std::string_view line) {
              std::lock_guard lock(mu);
              logLines.emplace_back(line);
            }),
        .emit = [this](const Value& line) { record(line); },
        .hidIdle = [] { return 12.34; },
    });
    tripwire->ensureActivationTripwire();
  }

  // Shared sink of the tripwire and of the restorer, so reports and `focus_restored` lines land in
  // one list in the order they were emitted.
  void record(const Value& line) {
    std::lock_guard lock(mu);
    events.push_back(line);
  }
  // Brings the app forward as if it activated itself, and waits for the verdict.
  void selfActivate(pid_t pid) {
    desk.sim.world().activate(pid);
    tripwire->drain();
  }
  std::vector<Value> eventsNamed(std::string_view name) {
    std::lock_guard lock(mu);
    std::vector<Value> out;
    for (const Value& e : events)
      if (e.value("event", "") == name) out.push_back(e);
    return out;
  }
  void touchTarget(pid_t pid, std::string_view tag = "a1") {
    tripwire->noteTarget(desk.app(pid), tag);
  }

  pilotd::testing::ConfinementDesktop desk;
  std::shared_ptr<FakeMonitor> monitor = std::make_shared<FakeMonitor>();
  std::shared_ptr<UserInputRecord> userInput = std::make_shared<UserInputRecord>();
  std::shared_ptr<WorkspaceActivationTripwire> tripwire;
  std::mutex mu;
  std::vector<Value> events;
  std::vector<std::string> logLines;
};

// The harness is a separate base so that a test can also build further instances of it, as the
// table test below does for each case.
class TripwireTest : public ::testing::Test, public TripwireHarness {};

// The op is still open when Mail comes forward, which makes the window `active` and allows the
// restore.
TEST_F(TripwireTest, TargetDuringItsOpIsRestoredNotedAndReported) {
  tripwire->tripwireOpBegan("a1");
  touchTarget(kMail);
  selfActivate(kMail);
  tripwire->tripwireOpEnded("a1");

  const auto reports = eventsNamed("activation_unexplained");
  ASSERT_EQ(reports.size(), 1U);
  const Value& e = reports[0];
  EXPECT_EQ(e["app_id"], "com.example.mail");
  EXPECT_EQ(e["app_name"], "Mail");
  EXPECT_EQ(e["pid"], kMail);
  EXPECT_EQ(e["actor_tag"], "a1");
  // The idle time of 12.34 s given by the harness is reported to one decimal.
  EXPECT_DOUBLE_EQ(e["hid_idle_s"].get<double>(), 12.3);
  EXPECT_EQ(e["restore_requested"], true);
  EXPECT_EQ(e["focus_guard"], "active");
  EXPECT_EQ(e["window"], "active");
  EXPECT_FALSE(e.contains("skip_reason"));

  const auto restored = eventsNamed("focus_restored");
  ASSERT_EQ(restored.size(), 1U);
  EXPECT_EQ(restored[0]["reason"], "self_activation");
  EXPECT_EQ(restored[0]["restored_bundle_id"], "com.example.notes");
  EXPECT_EQ(desk.front(), kNotes);
  EXPECT_EQ(tripwire->userFront()->pid(), kNotes) << "the helper's own restore changes nothing";

  // Peeking leaves the note in place and taking removes it, so the order of these three lines
  // matters.
  EXPECT_EQ(tripwire->peekNote("a1"), tripwireNoteText("Mail", true));
  EXPECT_EQ(tripwire->takeNote("a1"), tripwireNoteText("Mail", true));
  EXPECT_FALSE(tripwire->peekNote("a1"));
}

TEST_F(TripwireTest, AfterTheCooldownItIsReportedOnly) {
  tripwire->tripwireOpBegan("a1");
  touchTarget(kMail);
  tripwire->tripwireOpEnded("a1");
  // Nine seconds after the op ended Mail is still remembered as a target, so it is reported, but
  // the active window has closed.
  desk.clock.advance(9s);
  selfActivate(kMail);

  const auto reports = eventsNamed("activation_unexplained");
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0]["window"], "report_only");
  EXPECT_EQ(reports[0]["skip_reason"], "outside_active_window");
  EXPECT_EQ(reports[0]["restore_requested"], false);
  EXPECT_TRUE(eventsNamed("focus_restored").empty());
  EXPECT_EQ(tripwire->takeNote("a1"), tripwireNoteText("Mail", false));
}

TEST_F(TripwireTest, WithoutWatchedInputNothingIsRestored) {
  // The tripwire was started with the flag true, so the expected result depends on the monitor
  // being asked again at the activation.
  monitor->state.inputWatchLive = false;
  // An empty tag is a key like the others: the report carries it and the note is taken back under
  // it.
  tripwire->tripwireOpBegan("");
  touchTarget(kMail, "");
  selfActivate(kMail);

  const auto reports = eventsNamed("activation_unexplained");
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0]["skip_reason"], "no_event_tap");
  EXPECT_EQ(reports[0]["focus_guard"], "report_only");
  EXPECT_EQ(reports[0]["actor_tag"], "");
  EXPECT_EQ(desk.front(), kMail);
  ASSERT_EQ(logLines.size(), 1U);
  EXPECT_EQ(logLines[0],
            "[helper] focus_guard report_only (self_activation): Mail came to the front by "
            "itself; not restored (no event tap)");
  EXPECT_EQ(tripwire->takeNote(""), tripwireNoteText("Mail", false));
}

TEST_F(TripwireTest, ThreeRestoresPerAppIn30Seconds) {
  // Attempts fall at 0, 3, 6 and 9 s; the fourth is refused because three restores already lie
  // within 30 s.
  tripwire->tripwireOpBegan("a1");
  touchTarget(kMail);
  for (int i = 0; i < 4; ++i) {
    selfActivate(kMail);
    desk.clock.advance(3s);
  }
  auto reports = eventsNamed("activation_unexplained");
  ASSERT_EQ(reports.size(), 4U);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(reports[i].contains("skip_reason")) << i;
  EXPECT_EQ(reports[3]["skip_reason"], "rate_limited");
  EXPECT_EQ(eventsNamed("focus_restored").size(), 3U);

  // The clock stands at 12 s after the loop and at 32 s now. The restores at 3 and 6 s still
  // count, which leaves room for one. The refused attempt at 9 s must not count, or there would
  // still be three within 30 s.
  desk.clock.advance(20s);  // the first attempt is now 32 s old
  touchTarget(kMail);
  selfActivate(kMail);
  reports = eventsNamed("activation_unexplained");
  ASSERT_EQ(reports.size(), 5U);
  EXPECT_FALSE(reports[4].contains("skip_reason"));
}

TEST_F(TripwireTest, ExplainedActivationsAreNotReported) {
  struct Case {
    const char* name;
    std::function<void(TripwireHarness&)> setUp;
    // Mail when the activation is taken as the user's own, Notes when it is put down to the
    // helper.
    pid_t expectedUserFront;
  };
  const Case cases[] = {
      {"an app no op touched becomes the user's front", [](TripwireHarness&) {}, kMail},
      {"an injected click 1.0 s before is the helper's doing",
       [](TripwireHarness& t) {
         t.touchTarget(kMail);
         // The lock guards `lastInjectEnd` and is released when the lambda returns, before the
         // activation runs.
         orv::MutexLock lock(t.desk.context.takeover.stateLock);
         t.desk.context.takeover.lastInjectEnd = t.desk.clock.now() - 1s;
       },
       kNotes},
      {"a target last used 121 s ago has expired",
       [](TripwireHarness& t) {
         t.touchTarget(kMail);
         t.desk.clock.advance(121s);
       },
       kMail},
      {"a click on the target 1.0 s before is consent",
       [](TripwireHarness& t) {
         t.touchTarget(kMail);
         t.userInput->noteClick({t.desk.clock.now() - 1s, kMail, false});
       },
       kMail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness per case keeps the targets, clicks and advanced clock of one case out of the
    // next.
    TripwireHarness t;
    c.setUp(t);
    t.selfActivate(kMail);
    EXPECT_TRUE(t.eventsNamed("activation_unexplained").empty());
    EXPECT_EQ(t.tripwire->userFront()->pid(), c.expectedUserFront);
  }
}

}  // namespace
}  // namespace pilotd
