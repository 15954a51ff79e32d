// The takeover monitor's decisions on a fake clock: what the tap callback reports, and
// the polling check's table.
#include "pilotd/confinement/takeover_core.h"

#include <gtest/gtest.h>

#include <vector>

#include "pilotd/confinement/helper_tag.h"
#include "tests/support/fake_clock.h"

namespace pilotd {
namespace {

using namespace std::chrono_literals;
using orv::desktop::Event;
using orv::desktop::EventType;
using orv::desktop::Point;
using orv::json::Value;

// The harness's hubAtPoint compares both coordinates exactly, so this one point is on the Hub and
// each other point is off it.
constexpr Point kOnHub{500, 300};
constexpr std::int64_t kOurStateId = 1005;

// The source state id 1 differs from kOurStateId, so the core cannot take the event for the
// helper's own. The default point is off the Hub.
Event real(EventType type, Point at = {10, 10}) {
  Event e;
  e.type = type;
  e.location = at;
  e.setIntegerField(orv::desktop::kCGEventSourceStateID, 1);
  return e;
}

struct CoreHarness {
  CoreHarness() {
    // Set before a test sends its first event, as the setter requires.
    core.setOurSourceStateID(kOurStateId);
  }
  // Arming also moves lastInjectEnd to now, so the quiet span starts here: a polling test must
  // advance the clock by more than kQuiet before input can count.
  void arm() {
    orv::MutexLock lock(takeover.stateLock);
    takeover.armed = true;
    takeover.lastInjectEnd = clock.now();
    takeover.lastMousePos = Point{100, 100};
  }
  [[nodiscard]] bool armed() {
    orv::MutexLock lock(takeover.stateLock);
    return takeover.armed;
  }

  orv::test::FakeClock clock;
  TakeoverState takeover;
  AbortState abortState;
  std::vector<Value> lines;
  std::vector<EventType> noted;
  bool frontHub = false;
  int reenabled = 0;
  // Declared last because it keeps references to the clock and both states, and its callbacks
  // write to the members above. It must be built after them and destroyed before them.
  TakeoverCore core{{.clock = clock,
                     .takeover = takeover,
                     .abortState = abortState,
                     .emit = [this](const Value& line) { lines.push_back(line); },
                     .frontIsHub = [this] { return frontHub; },
                     .hubAtPoint = [](Point p) { return p.x == kOnHub.x && p.y == kOnHub.y; },
                     .noteUserInput = [this](EventType type, const Event&) { noted.push_back(type); },
                     .reenableTap = [this] { ++reenabled; }}};
};

TEST(TakeoverTap, ARealClickReportsOncePerArming) {
  CoreHarness h;
  h.arm();
  h.core.onTap(EventType::leftMouseDown, real(EventType::leftMouseDown));
  h.core.onTap(EventType::leftMouseDown, real(EventType::leftMouseDown));
  // The first click disarms, so the second finds nothing armed and adds no line.
  ASSERT_EQ(h.lines.size(), 1U);
  EXPECT_EQ(h.lines[0]["event"], "takeover");
  // The number after the colon is the event's type; a left mouse-down is type 1.
  EXPECT_EQ(h.lines[0]["reason"], "hid_input:1");
  EXPECT_EQ(h.lines[0]["observed_at_unix_ms"], h.clock.wallMillis());
  // Only a report from the poller carries the idle time.
  EXPECT_FALSE(h.lines[0].contains("idle_s"));
  EXPECT_TRUE(h.abortState.isAborted());
  EXPECT_FALSE(h.armed());
  EXPECT_EQ(h.noted.size(), 2U) << "the focus guard hears every real click";
}

TEST(TakeoverTap, WhatNeverCounts) {
  struct Case {
    const char* name;
    EventType type;
    Event event;
    bool frontHub;
    // Separates two ways of not counting: the helper's events and mouse moves are dropped before
    // the focus guard hears of them, while input meant for the Hub is noted but does not take
    // over.
    bool noted;
  };
  Event tagged = real(EventType::leftMouseDown);
  // The state id stays 1, so the tag alone has to mark this event as the helper's.
  tagged.setIntegerField(orv::desktop::kCGEventSourceUserData, kHelperTag);
  Event ourSource = real(EventType::keyDown);
  // This one has no tag, so only the state id can identify it.
  ourSource.setIntegerField(orv::desktop::kCGEventSourceStateID, kOurStateId);
  const Case cases[] = {
      {"the helper's tagged event", EventType::leftMouseDown, tagged, false, false},
      {"an event of the helper's source", EventType::keyDown, ourSource, false, false},
      {"a mouse move of the user", EventType::mouseMoved, real(EventType::mouseMoved), false,
       false},
      {"typing while the Hub is in front", EventType::keyDown, real(EventType::keyDown), true,
       true},
      {"a modifier while the Hub is in front", EventType::flagsChanged,
       real(EventType::flagsChanged), true, true},
      {"a click on a Hub window", EventType::leftMouseDown,
       real(EventType::leftMouseDown, kOnHub), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each row keeps the armed state and the noted count from leaking into the
    // next.
    CoreHarness h;
    h.arm();
    h.frontHub = c.frontHub;
    h.core.onTap(c.type, c.event);
    EXPECT_TRUE(h.lines.empty());
    EXPECT_TRUE(h.armed());
    EXPECT_FALSE(h.abortState.isAborted());
    EXPECT_EQ(h.noted.size(), c.noted ? 1U : 0U);
  }
}

TEST(TakeoverTap, AKeyWithAnotherAppInFrontReportsType10) {
  CoreHarness h;
  h.arm();
  // The pointer is on the Hub on purpose: a key is judged by the app in front, not by the point,
  // so it still reports. A key-down is type 10.
  h.core.onTap(EventType::keyDown, real(EventType::keyDown, kOnHub));
  ASSERT_EQ(h.lines.size(), 1U);
  EXPECT_EQ(h.lines[0]["reason"], "hid_input:10");
}

TEST(TakeoverTap, NotArmedOnlyRecords) {
  CoreHarness h;
  h.core.onTap(EventType::leftMouseDown, real(EventType::leftMouseDown));
  EXPECT_TRUE(h.lines.empty());
  EXPECT_EQ(h.noted.size(), 1U);
}

TEST(TakeoverTap, ADisabledTapIsEnabledAgain) {
  CoreHarness h;
  h.arm();
  // Armed, so a notice mistaken for user input would show up as a line or a noted event.
  h.core.onTap(EventType::tapDisabledByTimeout, Event{});
  h.core.onTap(EventType::tapDisabledByUserInput, Event{});
  EXPECT_EQ(h.reenabled, 2);
  EXPECT_TRUE(h.lines.empty());
  EXPECT_TRUE(h.noted.empty());
}

TEST(TakeoverPoll, Table) {
  struct Case {
    const char* name;
    // Time from arming to the look. Subtracting `idle` gives when the input came after the
    // helper's event: 0.5 - 0.05 = 0.45 s is past kQuiet and counts, 0.5 - 0.4 = 0.1 s is not.
    std::chrono::milliseconds sinceInject;
    // The limit is strict, so exactly 1.0 s is already too old.
    double idle;
    std::optional<Point> lastMousePos;
    // Each axis is judged alone: (103, 103) is about 4.24 points from (100, 100) but only 3 in x
    // and in y, so it stays within the slack of 4.
    std::optional<Point> pointer;
    const char* reason;  // nullptr: nothing
  };
  const Case cases[] = {
      {"input 0.1 s after the helper's event", 100ms, 0.05, Point{100, 100}, Point{100, 100},
       nullptr},
      {"input 0.5 s after it, idle 0.05 s", 500ms, 0.05, Point{100, 100}, Point{100, 100},
       "hid_input"},
      {"input within the quiet span after it", 500ms, 0.4, Point{100, 100}, Point{100, 100},
       nullptr},
      {"old input, idle 1.0 s", 3000ms, 1.0, Point{100, 100}, Point{100, 100}, nullptr},
      {"no input, pointer 5 points away", 3000ms, 30.0, Point{100, 100}, Point{105, 100},
       "cursor_moved"},
      {"no input, pointer 5 points down", 3000ms, 30.0, Point{100, 100}, Point{100, 95},
       "cursor_moved"},
      {"no input, pointer 3 points away", 3000ms, 30.0, Point{100, 100}, Point{103, 103},
       nullptr},
      {"during a move op the pointer is not judged", 3000ms, 30.0, std::nullopt, Point{300, 300},
       nullptr},
      {"a pointer that cannot be read", 3000ms, 30.0, Point{100, 100}, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreHarness h;
    h.arm();
    {
      orv::MutexLock lock(h.takeover.stateLock);
      // Replaces the position that arm() stored; with none, the core has nothing to compare the
      // pointer with.
      h.takeover.lastMousePos = c.lastMousePos;
    }
    h.clock.advance(c.sinceInject);
    h.core.pollCheck(c.idle, c.pointer);
    if (!c.reason) {
      EXPECT_TRUE(h.lines.empty());
      EXPECT_TRUE(h.armed());
      continue;
    }
    ASSERT_EQ(h.lines.size(), 1U);
    EXPECT_EQ(h.lines[0]["reason"], c.reason);
    EXPECT_DOUBLE_EQ(h.lines[0]["idle_s"].get<double>(), c.idle);
    EXPECT_TRUE(h.abortState.isAborted());
    // The same input would count again if the first report had left the core armed.
    h.core.pollCheck(c.idle, c.pointer);
    EXPECT_EQ(h.lines.size(), 1U) << "disarmed until the next arming";
  }
}

TEST(TakeoverPoll, NothingWhileDisarmed) {
  CoreHarness h;
  h.clock.advance(5s);
  // An idle time of 0.01 s is well inside kPollIdleLimit, so it is not the age of the input that
  // keeps this quiet.
  h.core.pollCheck(0.01, Point{900, 900});
  EXPECT_TRUE(h.lines.empty());
}

}  // namespace
}  // namespace pilotd
