// The input gate on the simulated desktop: what reaches the desktop, what is dropped,
// and what is counted and stamped.
#include "pilotd/confinement/input_gate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "pilotd/confinement/helper_tag.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/default_scene.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::desktop::EventType;
using orv::desktop::MouseButton;

class InputGateTest : public ::testing::Test {
 protected:
  InputGateTest()
      : fixture_(orv::sim::defaultSceneJson()),
        context_(desktop_, HubIdentity{}),
        gate_(context_) {}

  orv::json::Value posted() {
    return orv::sim::handleControlLine(sim_.world(), R"({"cmd":"posted_events"})")["events"];
  }

  orv::test::SimFixture fixture_;
  orv::test::FakeClock& clock_ = fixture_.clock;
  orv::sim::SimDesktop& sim_ = fixture_.sim;
  orv::desktop::Desktop& desktop_ = fixture_.desktop;
  HelperContext context_;
  std::shared_ptr<AbortState> abort_ = context_.abortState;
  TakeoverState& takeover_ = context_.takeover;
  InputGate gate_;
};

TEST_F(InputGateTest, PostsMarkedEventsAtTheHidLevel) {
  const orv::desktop::EventSource* source = gate_.source();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(gate_.source(), source);  // made once
  gate_.post(
      orv::desktop::makeMouseEvent(source, EventType::rightMouseDown, {5, 6}, MouseButton::right));
  // An event made without a source is posted and marked all the same.
  gate_.post(orv::desktop::makeKeyboardEvent(nullptr, 36, false));

  const orv::json::Value events = posted();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0]["type"], 3);
  EXPECT_EQ(events[0]["x"], 5.0);
  EXPECT_EQ(events[0]["fields"]["45"], source->stateId);
  EXPECT_EQ(events[0]["fields"]["41"], static_cast<std::int64_t>(::getpid()));
  EXPECT_EQ(events[1]["type"], 11);
  EXPECT_EQ(events[1]["fields"]["9"], 36);
  for (const auto& e : events) {
    EXPECT_EQ(e["tap"], 0);
    EXPECT_EQ(e["fields"]["42"], kHelperTag);
  }
  EXPECT_EQ(gate_.injectedCount(), 2);
  orv::MutexLock hold(takeover_.stateLock);
  EXPECT_EQ(takeover_.lastInjectEnd, clock_.now());
}

TEST_F(InputGateTest, BeforeTheFirstPostTheLastInjectionIsLongAgo) {
  // The grace-time readers subtract it from now; that difference must stay a long,
  // positive time, not wrap around.
  TakeoverState fresh;
  orv::MutexLock hold(fresh.stateLock);
  EXPECT_GT(clock_.now() - fresh.lastInjectEnd, std::chrono::hours(24 * 365 * 100));
  const orv::desktop::SystemClock system;
  EXPECT_GT(system.now() - fresh.lastInjectEnd, std::chrono::hours(24 * 365 * 100));
}

TEST_F(InputGateTest, DropsEverythingWhileTheForegroundOpIsAborted) {
  gate_.post(orv::desktop::makeKeyboardEvent(gate_.source(), 0, true));
  const auto stampedAt = clock_.now();
  clock_.advance(std::chrono::seconds(5));
  abort_->setAborted(true);
  gate_.post(orv::desktop::makeKeyboardEvent(gate_.source(), 0, false));
  gate_.post(std::nullopt);  // a failed creation is not counted as dropped either
  EXPECT_EQ(gate_.injectedCount(), 1);
  EXPECT_EQ(gate_.droppedAfterAbort(), 1);
  EXPECT_EQ(posted().size(), 1U);
  orv::MutexLock hold(takeover_.stateLock);
  EXPECT_EQ(takeover_.lastInjectEnd, stampedAt);  // a dropped event is no injection
}

}  // namespace
}  // namespace pilotd
