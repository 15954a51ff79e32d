// Event posting on the simulated desktop: sources, the log's form and its bound.
#include "platform/sim/sim_events.h"

#include <gtest/gtest.h>

#include "platform/sim/control_channel.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/sim_fixture.h"

namespace orv::sim {
namespace {

using namespace desktop;

// Posts events through the desktop's event interface and reads them back as JSON over the control
// channel, so the log is checked in the form a control client sees. The fixture builds a world
// from the one-display scene for each test, and the posts and the reads share that world. The
// scene lists no apps or windows, so these tests look at what the log records of an event and not
// at where it lands.
constexpr const char* kScene =
    R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 800, "height": 600}}]})";

class SimEventsTest : public ::testing::Test {
 protected:
  SimEventsTest() : fixture_(kScene) {}
  json::Value posted() {
    return handleControlLine(sim_.world(), R"({"cmd":"posted_events"})")["events"];
  }
  test::SimFixture fixture_;
  // These references bind to members of `fixture_`, so they have to be declared after it.
  test::FakeClock& clock_ = fixture_.clock;
  SimDesktop& sim_ = fixture_.sim;
  Desktop& d_ = fixture_.desktop;
};

TEST_F(SimEventsTest, PrivateSourcesGetTheirOwnStateIds) {
  const auto a = d_.events.createSource(EventSourceStateID::privateState);
  const auto b = d_.events.createSource(EventSourceStateID::privateState);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->stateId, b->stateId);
  // The HID system state has the fixed id 1, so a private id above it cannot be mistaken for it.
  EXPECT_GT(a->stateId, 1);
  EXPECT_EQ(d_.events.createSource(EventSourceStateID::hidSystemState)->stateId, 1);
}

TEST_F(SimEventsTest, LogShowsEachEventWithItsFields) {
  EventSource source{1000, 7};
  Event key = makeKeyboardEvent(&source, 0, true);
  // The last character takes two UTF-16 units; the expected text below shows that the log joins
  // them into one UTF-8 character.
  key.unicodeString = u"h\u00E9\U0001F600";
  key.flags = kCGEventFlagMaskShift;
  d_.events.post(EventTapLocation::session, key);
  d_.events.post(EventTapLocation::hid, makeScrollWheelEvent(nullptr, ScrollUnit::line, -3, 2));

  const json::Value events = posted();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0]["tap"], 1);
  EXPECT_EQ(events[0]["type"], 10);
  EXPECT_EQ(events[0]["flags"], kCGEventFlagMaskShift);
  EXPECT_EQ(events[0]["text"], "h\u00E9\U0001F600");
  // Fields are keyed by their number written as text: the source's 7 is under 42 and its state id
  // 1000 under 45.
  EXPECT_EQ(events[0]["fields"]["42"], 7);
  EXPECT_EQ(events[0]["fields"]["45"], 1000);
  EXPECT_EQ(events[1]["fields"]["11"], -3);
  EXPECT_EQ(events[1]["fields"]["12"], 2);
  EXPECT_FALSE(events[1]["fields"].contains("45"));  // no source, no state id

  EXPECT_EQ(handleControlLine(sim_.world(), R"({"cmd":"clear_posted_events"})")["ok"], true);
  EXPECT_TRUE(posted().empty());
}

TEST_F(SimEventsTest, LogKeepsTheNewestEvents) {
  // The `<=` posts one event more than the limit, with x counting from 0, so the event at x 0
  // drops out and the log starts at x 1.
  for (std::size_t i = 0; i <= kPostedEventLogLimit; ++i) {
    Event e = makeMouseEvent(nullptr, EventType::mouseMoved, {static_cast<double>(i), 0},
                             MouseButton::left);
    d_.events.post(EventTapLocation::hid, e);
  }
  const json::Value events = posted();
  ASSERT_EQ(events.size(), kPostedEventLogLimit);
  EXPECT_EQ(events[0]["x"], 1.0);  // the first one went
}

}  // namespace
}  // namespace orv::sim
