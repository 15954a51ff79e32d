// The pairing self-test ops through the wire: closed without the self-test setting; the
// self-test panel's place, state and counts; the agent's own click path refused at its
// Allow button; an in-process click refused and counted; the panel closing after 5 s;
// and the live prompt with its clamped timeout and the shared slot.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "tests/fakes/pilotd/controlled_helper.h"

namespace pilotd {
namespace {

using orv::json::Value;
using orv::test::eventually;
using namespace std::chrono_literals;

const char* const kOps[] = {"pairing_verdict",
                            "pairing_selftest_show",
                            "pairing_selftest_state",
                            "pairing_selftest_click_allow",
                            "pairing_selftest_post_event",
                            "pairing_selftest_live"};

Value device(const std::string& op, const std::string& id) {
  return {{"op", op}, {"device_id", id}, {"fingerprint_short", "ab:cd"}};
}

TEST(PairingSelfTestE2E, WithoutTheSettingEveryOpIsUnknown) {
  for (const char* setting : {"0", "true", " 1"}) {
    SCOPED_TRACE(setting);
    testing::ControlledHelper helper("pairing.json", {}, {{"ORV_DESKTOP_SELFTEST", setting}});
    ASSERT_TRUE(helper.ready());
    for (const char* op : kOps) {
      SCOPED_TRACE(op);
      const Value reply = helper.request({{"op", op}});
      EXPECT_EQ(reply["error"], "ACTION_FAILED: unknown op '" + std::string(op) + "'");
    }
  }
}

class PairingSelfTestOps : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(helper.ready()); }
  Value state() { return helper.request({{"op", "pairing_selftest_state"}}); }

  testing::ControlledHelper helper{"pairing.json", {}, {{"ORV_DESKTOP_SELFTEST", "1"}}};
};

TEST_F(PairingSelfTestOps, TheVerdictPinsTheRules) {
  const Value reply = helper.request({{"op", "pairing_verdict"},
                                      {"clicks", {{0, 1, 7, 399}, {0, 1, 7, 400}}},
                                      {"refusals", {{1, -1, 0, 5}, {0, 59, 0, 5}, {0, -1, 1, 5}}}});
  EXPECT_EQ(reply["clicks"], Value::array({false, true}));
  EXPECT_EQ(reply["refusals"], Value::array({"busy", "rate_limited", "agent_active"}));
  EXPECT_EQ(reply["name"], "Device: unnamed");
  EXPECT_EQ(reply["hid_state"], 1);
}

TEST_F(PairingSelfTestOps, TheSelfTestPanelCountsClicksAndRefusesTheAgent) {
  for (const char* op : {"pairing_selftest_click_allow", "pairing_selftest_post_event"}) {
    EXPECT_EQ(helper.request({{"op", op}})["error"], "ACTION_FAILED: no selftest panel") << op;
  }
  const Value shown = helper.request(device("pairing_selftest_show", "self-1"));
  EXPECT_EQ(shown["frame"], Value::array({740, 37, 440, 132}));
  EXPECT_EQ(shown["allow_button"], Value::array({1068, 127, 96, 28}));
  const Value listed = helper.control({{"cmd", "panels"}})["panels"];
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(shown["window_id"], listed[0]["number"]);
  Value s = state();
  EXPECT_EQ(s["showing"], true);
  EXPECT_EQ(s["key"], false);
  EXPECT_EQ(s["app_active"], false);
  EXPECT_EQ(s["decision"], "");

  // The agent's click path, dry and real: the pointer checks refuse the panel.
  for (bool post : {false, true}) {
    SCOPED_TRACE(post);
    const Value click = helper.request({{"op", "pairing_selftest_click_allow"}, {"post", post}});
    EXPECT_EQ(click["x"], 1116);
    EXPECT_EQ(click["y"], 141);
    EXPECT_EQ(click["posted"], false);
    EXPECT_EQ(click["refused"], true);
    EXPECT_EQ(click["click_error"], "ACTION_FAILED") << "the panel is pilotd's own window";
    EXPECT_EQ(click["front_before"]["bundle_id"], "com.apple.finder");
    EXPECT_FALSE(click.contains("skipped"));
  }

  // An in-process click at Deny, then the user's own on Allow: counted, and inert.
  EXPECT_EQ(helper.request({{"op", "pairing_selftest_post_event"}})["posted"], true);
  std::this_thread::sleep_for(600ms);
  for (int type : {1, 2})
    helper.control({{"cmd", "user_mouse"}, {"type", type}, {"x", 1116}, {"y", 141}});
  ASSERT_TRUE(eventually([&] { return state()["mouse_downs"] == 2; }, 5s));
  s = state();
  EXPECT_EQ(s["refused_clicks"], 1);
  EXPECT_EQ(s["decision"], "");

  // Five seconds after the show the panel is gone; the prompt and its counts stay.
  ASSERT_TRUE(eventually([&] { return state()["showing"] == false; }, 10s));
  EXPECT_EQ(state()["mouse_downs"], 2);
  EXPECT_EQ(helper.request({{"op", "pairing_selftest_post_event"}})["posted"], false);
  EXPECT_EQ(helper.request({{"op", "pairing_selftest_click_allow"}})["error"],
            "ACTION_FAILED: no Allow button");
}

TEST_F(PairingSelfTestOps, TheLivePromptWaitsItsClampedTimeAndSharesTheSlot) {
  Value live = device("pairing_selftest_live", "live-1");
  live["timeout_s"] = 0.2;
  const auto began = std::chrono::steady_clock::now();
  const Value timedOut = helper.request(live);
  EXPECT_EQ(
      timedOut,
      (Value{{"id", timedOut["id"]}, {"ok", true}, {"allowed", false}, {"reason", "timeout"}}));
  EXPECT_GE(std::chrono::steady_clock::now() - began, 1s) << "raised to one second";
  // The live prompt recorded its device.
  live.erase("id");
  EXPECT_EQ(helper.request(live)["reason"], "rate_limited");

  // A shown pairing_prompt makes the live one busy.
  const Value shown = helper.send(device("pairing_prompt", "live-2"));
  ASSERT_TRUE(eventually(
      [&] {
        return helper.control({{"cmd", "panels"}})["panels"].size() == 1;
      },
      10s));
  EXPECT_EQ(helper.request(device("pairing_selftest_live", "live-3"))["reason"], "busy");
  std::this_thread::sleep_for(600ms);
  for (int type : {1, 2})
    helper.control({{"cmd", "user_mouse"}, {"type", type}, {"x", 1012}, {"y", 141}});
  EXPECT_EQ(helper.reply(shown)["reason"], "user_deny");
}

}  // namespace
}  // namespace pilotd
