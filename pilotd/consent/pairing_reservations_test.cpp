// The pairing prompt's slot and per-device table on a fake clock: one prompt at a time,
// one per device in 60 s, none while the agent drives the pointer, the first match
// refusing; refusals change nothing; the table forgets its oldest device past 64.
#include "pilotd/consent/pairing_reservations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "pilotd/consent/pairing_rules.h"
#include "pilotd/consent/pairing_service.h"
#include "tests/support/fake_clock.h"

namespace pilotd {
namespace {

using namespace std::chrono_literals;

constexpr AgentActivity kIdle{.armed = false, .sinceInject = 5};

class PairingReservationsTest : public ::testing::Test {
 protected:
  std::shared_ptr<PairingPrompt> prompt(const std::string& device) {
    return std::make_shared<PairingPrompt>(device, "Device: unnamed", "ABCD", clock.now());
  }
  // Reserves a prompt for the device and releases it at once when it was shown.
  std::optional<std::string_view> ask(const std::string& device,
                                      const AgentActivity& activity = kIdle) {
    const auto p = prompt(device);
    const auto refusal = reservations.reserve(p, activity);
    if (!refusal) reservations.release(p);
    return refusal;
  }

  orv::test::FakeClock clock;
  PairingReservations reservations{clock};
};

TEST_F(PairingReservationsTest, AShownPromptMakesEveryOtherBusyFirst) {
  const auto shown = prompt("d1");
  ASSERT_EQ(reservations.reserve(shown, kIdle), std::nullopt);
  // The same device, and an agent at the pointer, still get "busy": it is tested first.
  EXPECT_EQ(ask("d1"), kPairingBusy);
  EXPECT_EQ(ask("d2", {.armed = true, .sinceInject = 0}), kPairingBusy);
  // Releasing another prompt leaves the slot taken.
  reservations.release(prompt("d1"));
  EXPECT_EQ(ask("d3"), kPairingBusy);
  reservations.release(shown);
  // "busy" did not start d2's window.
  EXPECT_EQ(ask("d2"), std::nullopt);
}

TEST_F(PairingReservationsTest, ADeviceWaitsSixtySecondsBetweenPrompts) {
  ASSERT_EQ(ask("d1"), std::nullopt);
  clock.advance(59s);
  EXPECT_EQ(ask("d1"), kPairingRateLimited);
  EXPECT_EQ(ask("d1", {.armed = true, .sinceInject = 0}), kPairingRateLimited)
      << "tested before the agent";
  EXPECT_EQ(ask("d2"), std::nullopt) << "another device is not affected";
  clock.advance(1s);
  EXPECT_EQ(ask("d1"), std::nullopt) << "the refusals did not restart the window";
}

TEST_F(PairingReservationsTest, TheAgentAtThePointerRefuses) {
  const struct {
    const char* name;
    AgentActivity activity;
    bool refused;
  } cases[] = {
      {"takeover armed", {.armed = true, .sinceInject = 100}, true},
      {"input half a second ago", {.armed = false, .sinceInject = 0.5}, true},
      {"input a second ago", {.armed = false, .sinceInject = 1}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ask("dev" + std::to_string(n++), c.activity),
              c.refused ? std::optional(kPairingAgentActive) : std::nullopt);
    EXPECT_EQ(agentIsActive(c.activity), c.refused);
  }
}

TEST_F(PairingReservationsTest, PastSixtyFourDevicesTheOldestIsForgotten) {
  for (int i = 0; i <= 64; ++i) {
    ASSERT_EQ(ask("d" + std::to_string(i)), std::nullopt);
    clock.advance(10ms);
  }
  EXPECT_EQ(ask("d0"), std::nullopt) << "the 65th device pushed out the first";
  for (int i = 2; i <= 64; ++i) EXPECT_EQ(ask("d" + std::to_string(i)), kPairingRateLimited) << i;
}

TEST(AgentDrivingPointer, ReadsArmedAndTheTimeSinceTheLastInjection) {
  orv::test::FakeClock clock;
  TakeoverState takeover;
  EXPECT_FALSE(agentIsActive(agentDrivingPointer(takeover, clock))) << "never injected";
  {
    orv::MutexLock hold(takeover.stateLock);
    takeover.lastInjectEnd = clock.now();
  }
  clock.advance(400ms);
  const AgentActivity recent = agentDrivingPointer(takeover, clock);
  EXPECT_DOUBLE_EQ(recent.sinceInject, 0.4);
  EXPECT_TRUE(agentIsActive(recent));
  {
    orv::MutexLock hold(takeover.stateLock);
    takeover.armed = true;
  }
  clock.advance(10s);
  EXPECT_TRUE(agentDrivingPointer(takeover, clock).armed);
}

TEST(PairingPrompt, TheFirstDecisionWinsAndSignalsOnce) {
  PairingPrompt p("d1", "Device: unnamed", "ABCD", {});
  EXPECT_FALSE(p.waitDone(0ms));
  p.decide(false, "user_deny");
  p.decide(true, "user_allow");
  EXPECT_EQ(p.decision(), (PairingDecision{false, "user_deny"}));
  EXPECT_TRUE(p.waitDone(0ms));
  EXPECT_FALSE(p.waitDone(0ms)) << "signalled once";
  EXPECT_EQ(finalDecision(p), (PairingDecision{false, "user_deny"}));
  EXPECT_EQ(finalDecision(PairingPrompt("d2", "Device: unnamed", "ABCD", {})),
            (PairingDecision{false, "timeout"}));
}

}  // namespace
}  // namespace pilotd
