// The user's own input and the event taps on the simulated desktop: what a tap sees of
// real and posted events, in which order against their effects, and the commands that
// make taps fail or turn them off.
#include "platform/sim/sim_user_input.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/sim/control_channel.h"
#include "tests/support/sim_fixture.h"

namespace orv::sim {
namespace {

using namespace desktop;

// Notes' window spans x 0 to 300 and Mail's 400 to 700. Notes is in front and the pointer lies
// over its window, so a press at (450, 100) lands on Mail and must change the front app, while one
// at (5, 5) does not.
constexpr const char* kScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 800, "height": 600}}],
  "apps": [{"pid": 100, "bundle_id": "com.example.notes", "name": "Notes"},
           {"pid": 101, "bundle_id": "com.example.mail", "name": "Mail"}],
  "windows": [{"number": 11, "pid": 100, "title": "A", "bounds": {"x": 0, "y": 0, "width": 300, "height": 300}},
              {"number": 12, "pid": 101, "title": "B", "bounds": {"x": 400, "y": 0, "width": 300, "height": 300}}],
  "front": 100,
  "pointer": {"x": 10, "y": 10}
})";

// A copy of the fields the tests check, because the event is lent to the callback by reference.
struct Seen {
  EventType type;
  std::int64_t pid, userData, stateId;
  pid_t frontWhenSeen;
};

// One tap on its own thread that records what it sees and which app was in front then.
class TapTest : public ::testing::Test {
 protected:
  // Creates the tap, starts its run loop and returns once events get through. The mask must
  // include mouseMoved: the wait below ends when the tap has seen the move sent to it, and would
  // otherwise spin forever.
  void startTap(std::uint64_t mask) {
    tap_ = d_.taps.createTap(true, mask, [this](EventType type, const Event& e) {
      // Read first thing in the callback, so the record shows the front app at that moment, not
      // after the event has taken effect.
      const pid_t front = d_.workspace.frontmostApp() ? d_.workspace.frontmostApp()->pid() : 0;
      std::lock_guard lock(mu_);
      seen_.push_back({type, e.integerField(kCGEventSourceUnixProcessID),
                       e.integerField(kCGEventSourceUserData),
                       e.integerField(kCGEventSourceStateID), front});
      if (type == EventType::tapDisabledByTimeout) d_.taps.enable(*tap_, true);
    });
    ASSERT_TRUE(tap_);
    d_.taps.enable(*tap_, true);
    runner_ = std::thread([this] { d_.taps.runTap(*tap_); });
    // The run loop is up once an event sent to it comes back.
    control(R"({"cmd":"user_move","x":1,"y":1})");
    while (!running()) std::this_thread::yield();
    std::lock_guard lock(mu_);
    // Drops the warm-up move so the tests can count from zero. It has still moved the pointer and
    // restarted the idle time.
    seen_.clear();
  }
  bool running() {
    std::lock_guard lock(mu_);
    return !seen_.empty();
  }
  // Invalidating the tap must come first: it lets runTap() return, and the join would wait for
  // good without it. Joining here, before the members are destroyed, keeps the callback from using
  // a mutex or vector that is gone. Tests that never call startTap() skip both steps.
  ~TapTest() override {
    if (tap_) d_.taps.invalidate(*tap_);
    if (runner_.joinable()) runner_.join();
  }
  // Sends the line through the same handler as the control channel, so parsing and the "ok" answer
  // are tested too.
  json::Value control(const char* line) { return handleControlLine(fixture_.sim.world(), line); }
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

  // Declared first so that it is destroyed last; d_ refers into it.
  test::SimFixture fixture_{kScene};
  Desktop& d_ = fixture_.desktop;
  std::optional<EventTaps::TapId> tap_;
  std::thread runner_;
  std::mutex mu_;
  std::vector<Seen> seen_;
};

// Key-up is left out on purpose of the counts below: "user_key" sends two events and the tap
// records one.
constexpr std::uint64_t kAll = eventMaskBit(EventType::leftMouseDown) |
                               eventMaskBit(EventType::leftMouseUp) |
                               eventMaskBit(EventType::mouseMoved) |
                               eventMaskBit(EventType::keyDown);

TEST_F(TapTest, AUserClickReachesTheTapBeforeItActivatesTheAppUnderIt) {
  startTap(kAll);
  // The warm-up move restarted the idle time, so five seconds are let pass to make the restart by
  // the click visible.
  fixture_.clock.advance(std::chrono::seconds(5));
  EXPECT_GT(d_.events.secondsSinceLastEvent(EventSourceStateID::hidSystemState), 4.0);
  ASSERT_EQ(control(R"({"cmd":"user_click","x":450,"y":100})")["ok"], true);
  const auto s = seen();
  // One press and one release. They are recorded by the time control() returns, which the tests
  // rely on, as they do not wait.
  ASSERT_EQ(s.size(), 2U);
  EXPECT_EQ(s[0].type, EventType::leftMouseDown);
  EXPECT_EQ(s[0].frontWhenSeen, 100) << "the tap sees the press before its effect";
  EXPECT_EQ(s[0].pid, 0);
  EXPECT_EQ(s[0].userData, 0);
  EXPECT_EQ(s[0].stateId, kHidSystemStateId);
  EXPECT_EQ(d_.workspace.frontmostApp()->pid(), 101);
  EXPECT_EQ(d_.pointer.location()->x, 450);
  // Exactly zero, since the clock stands still between the click and this read.
  EXPECT_EQ(d_.events.secondsSinceLastEvent(EventSourceStateID::hidSystemState), 0.0);
}

TEST_F(TapTest, CmdTabActivatesTheNamedAppAfterTheTapSawTheKey) {
  startTap(kAll);
  ASSERT_EQ(control(R"({"cmd":"user_key","key_code":48,"flags":1048576,
                        "activates":"com.example.mail"})")["ok"],
            true);
  const auto s = seen();
  ASSERT_EQ(s.size(), 1U) << "key up is not in the mask";
  EXPECT_EQ(s[0].type, EventType::keyDown);
  EXPECT_EQ(s[0].frontWhenSeen, 100);
  // The key named Mail, and the tap still saw Notes in front, so the activation came after the
  // delivery.
  EXPECT_EQ(d_.workspace.frontmostApp()->pid(), 101);
}

TEST_F(TapTest, PostedEventsReachTheTapWithTheirSourceFields) {
  startTap(kAll);
  // The first number is the state id and the second the user data; they must arrive as given, not
  // replaced by the hardware's 1 and 0.
  const EventSource source{1234, 77};
  d_.events.post(EventTapLocation::hid,
                 makeMouseEvent(&source, EventType::leftMouseDown, {5, 5}, MouseButton::left));
  const auto s = seen();
  ASSERT_EQ(s.size(), 1U);
  EXPECT_EQ(s[0].stateId, 1234);
  EXPECT_EQ(s[0].userData, 77);
}

TEST_F(TapTest, ADisabledTapSeesTheNoticeAndNothingUntilEnabledAgain) {
  startTap(kAll);
  // This tap enables itself again from the notice, as a tap callback should.
  ASSERT_EQ(control(R"({"cmd":"disable_event_taps","reason":"timeout"})")["ok"], true);
  // The notice goes to the callback like an event, and the callback turns the tap on again before
  // control() returns.
  ASSERT_EQ(seen().size(), 1U);
  EXPECT_EQ(seen()[0].type, EventType::tapDisabledByTimeout);
  EXPECT_TRUE(d_.taps.isEnabled(*tap_));
  // Turning the tap off directly sends no notice, so the count stays at 1 even after the click
  // that follows.
  d_.taps.enable(*tap_, false);
  control(R"({"cmd":"user_click","x":5,"y":5})");
  EXPECT_EQ(seen().size(), 1U);
}

TEST_F(TapTest, CreationCanBeMadeToFail) {
  ASSERT_EQ(control(R"({"cmd":"set_event_taps","create_fails":true})")["ok"], true);
  EXPECT_FALSE(d_.taps.createTap(false, kAll, [](EventType, const Event&) {}));
  control(R"({"cmd":"set_event_taps","create_fails":false})");
  // The setting holds until it is changed, and creation works again afterwards.
  EXPECT_TRUE(d_.taps.createTap(false, kAll, [](EventType, const Event&) {}));
}

TEST(UserInputCommands, MalformedCommandsChangeNothing) {
  test::SimFixture fixture(kScene);
  // Each line lacks a required value or names something unknown, such as "middle" where the
  // command takes "center".
  const char* bad[] = {
      R"({"cmd":"user_click","x":5})",
      R"({"cmd":"user_click","x":5,"y":5,"button":"middle"})",
      R"({"cmd":"user_key"})",
      R"({"cmd":"user_key","key_code":48,"activates":"com.example.none"})",
      R"({"cmd":"disable_event_taps","reason":"later"})",
      R"({"cmd":"set_event_taps"})",
  };
  for (const char* line : bad) {
    const json::Value answer = handleControlLine(fixture.sim.world(), line);
    EXPECT_EQ(answer["ok"], false) << line;
  }
  EXPECT_EQ(fixture.desktop.workspace.frontmostApp()->pid(), 100);
  // No input has ever been noted, so even the click with a bad button injected nothing before it
  // was refused.
  EXPECT_GT(fixture.desktop.events.secondsSinceLastEvent(EventSourceStateID::hidSystemState), 1e6);
}

}  // namespace
}  // namespace orv::sim
