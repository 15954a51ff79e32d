// User takeover and the launch focus guard through the real pilotd binary, with the
// user's own input injected through the simulated desktop's control channel as the
// hardware makes it.
#include <gtest/gtest.h>

#include <thread>

#include "tests/fakes/pilotd/controlled_helper.h"

namespace {

using namespace std::chrono_literals;
using orv::json::Value;
using pilotd::testing::ControlledHelper;

std::size_t postedCount(ControlledHelper& helper) {
  return helper.control({{"cmd", "posted_events"}})["events"].size();
}

// After a takeover the agent's ops fail and post nothing until the Hub clears the flag.
void expectTheAgentIsStopped(ControlledHelper& helper) {
  const std::size_t before = postedCount(helper);
  const Value refused = helper.request({{"op", "bind_app"}, {"app", "Mail"}});
  EXPECT_EQ(refused["ok"], false) << refused.dump();
  EXPECT_EQ(refused["error_code"], "USER_TAKEOVER") << refused.dump();
  EXPECT_EQ(postedCount(helper), before) << "nothing is posted after a takeover";
}

TEST(TakeoverE2E, OnTheEventTapAUserClickTakesOverOnce) {
  ControlledHelper helper("app_ops.json", {"--hub-path", "/Apps/Hub.app"});
  ASSERT_TRUE(helper.ready());
  ASSERT_EQ(helper.request({{"op", "arm_takeover"}})["armed"], true);
  const Value probe = helper.request({{"op", "probe"}});
  EXPECT_EQ(probe["takeover_mode"], "event_tap") << probe.dump();
  EXPECT_EQ(probe["focus_guard"], "active") << probe.dump();

  // The user's clicks on the Hub's window (beside Notes' window at (50, 60) 600 x 400)
  // and the user's pointer moves are not a takeover.
  ASSERT_EQ(helper.control({{"cmd", "user_click"}, {"x", 680}, {"y", 550}})["ok"], true);
  ASSERT_EQ(helper.control({{"cmd", "user_move"}, {"x", 100}, {"y", 100}})["ok"], true);
  ASSERT_EQ(helper.request({{"op", "stats"}})["ok"], true);
  EXPECT_EQ(helper.pending("takeover"), 0U);

  ASSERT_EQ(helper.control({{"cmd", "user_click"}, {"x", 100}, {"y", 100}})["ok"], true);
  const Value takeover = helper.event("takeover");
  ASSERT_FALSE(takeover.is_null());
  EXPECT_EQ(takeover["reason"], "hid_input:1");
  EXPECT_TRUE(takeover["observed_at_unix_ms"].is_number_integer());
  expectTheAgentIsStopped(helper);

  helper.control({{"cmd", "user_click"}, {"x", 120}, {"y", 100}});
  helper.request({{"op", "stats"}});
  EXPECT_EQ(helper.pending("takeover"), 0U) << "one takeover per arming";
}

TEST(TakeoverE2E, PollingSeesTheUsersInputWithinASecond) {
  ControlledHelper helper("app_ops.json", {"--hub-path", "/Apps/Hub.app"},
                          {{"ORV_DESKTOP_TAKEOVER", "poll"}});
  ASSERT_TRUE(helper.ready());
  ASSERT_EQ(helper.request({{"op", "arm_takeover"}})["armed"], true);
  const Value probe = helper.request({{"op", "probe"}});
  EXPECT_EQ(probe["takeover_mode"], "poll") << probe.dump();
  EXPECT_EQ(probe["focus_guard"], "report_only") << probe.dump();
  // Past the quiet span after arming, a user's key press is a takeover.
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(helper.control({{"cmd", "user_key"}, {"key_code", 12}})["ok"], true);
  const Value takeover = helper.event("takeover", 2s);
  ASSERT_FALSE(takeover.is_null());
  EXPECT_EQ(takeover["reason"], "hid_input");
  EXPECT_LT(takeover["idle_s"].get<double>(), 1.0);
  expectTheAgentIsStopped(helper);
}

TEST(TakeoverE2E, ALaunchedAppThatTakesTheFrontIsPutBackTwice) {
  ControlledHelper helper("app_ops.json", {"--hub-path", "/Apps/Hub.app"});
  ASSERT_TRUE(helper.ready());
  const auto launched = std::chrono::steady_clock::now();
  const Value bound = helper.request({{"op", "bind_app"}, {"app", "Calendar"}});
  ASSERT_EQ(bound["ok"], true) << bound.dump();
  // The agent brings the launched app forward itself: for the activation tripwire that
  // is the helper's doing, so only the launch guard answers, and it answers any jump.
  // The guard looks every 50 ms and focus_app every 100 ms: on a slow machine the guard
  // may put Notes back before focus_app has seen Calendar in front.
  const auto jump = [&] { return helper.request({{"op", "focus_app"}, {"app", "Calendar"}}); };
  for (int i = 0; i < 2; ++i) {
    const Value focused = jump();
    if (focused["ok"] != true) {
      EXPECT_EQ(focused["error"], "ACTION_FAILED: Calendar did not become frontmost within 3s")
          << focused.dump() << helper.process().stderrText();
    }
    const auto sinceLaunch = std::chrono::steady_clock::now() - launched;
    const Value restored = helper.event("focus_restored", 2s);
    // The guard watches for 3 s after the launch, by the system clock.
    if (restored.is_null() && sinceLaunch > 2900ms)
      GTEST_SKIP() << "this machine took longer than the launch guard watches to jump " << i + 1
                   << " times";
    ASSERT_FALSE(restored.is_null()) << i;
    EXPECT_EQ(restored["reason"], "launch");
    EXPECT_EQ(restored["app_id"], "com.example.calendar");
    EXPECT_EQ(restored["restored_bundle_id"], "com.example.notes");
    EXPECT_EQ(restored["restore_requested"], true);
    EXPECT_EQ(helper.control({{"cmd", "state"}})["state"]["front_bundle_id"], "com.example.notes");
    std::this_thread::sleep_for(600ms);
  }
  const Value stays = jump();
  EXPECT_EQ(stays["ok"], true) << stays.dump() << helper.process().stderrText();
  std::this_thread::sleep_for(200ms);
  helper.request({{"op", "stats"}});
  EXPECT_EQ(helper.pending("focus_restored"), 0U) << "a third jump is not answered";
  EXPECT_EQ(helper.control({{"cmd", "state"}})["state"]["front_bundle_id"], "com.example.calendar");
}

}  // namespace
