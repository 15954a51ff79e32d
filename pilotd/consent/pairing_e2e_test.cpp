// `pairing_prompt` as the Hub uses it, on a 1920 x 1080 desktop whose user clicks
// through the control channel: the panel's place, a hardware click on Allow, synthetic
// clicks refused and counted, presses that are no whole click on a button, the 30-second timeout, the refusals ("busy",
// "rate_limited", "agent_active") in their order, and invalid requests.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "pilotd/confinement/helper_tag.h"
#include "tests/fakes/pilotd/controlled_helper.h"

namespace pilotd {
namespace {

using orv::json::Value;
using namespace std::chrono_literals;

// Longer than the panel's click guard (0.4 s after it first showed).
constexpr auto kPastClickGuard = 600ms;
// The centres of the Allow and Deny buttons in top-left global points.
constexpr double kAllowX = 1116;
constexpr double kDenyX = 1012;
constexpr double kButtonY = 141;

Value prompt(const std::string& device) {
  return {{"op", "pairing_prompt"},
          {"device_id", device},
          {"fingerprint_short", "ab:cd:ef:01"},
          {"device_label", "Phone"}};
}

Value answer(const Value& id, bool allowed, const std::string& reason) {
  return {{"id", id}, {"ok", true}, {"allowed", allowed}, {"reason", reason}};
}

class PairingE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(helper.ready()); }

  // The process's panels, as the window server lists them.
  Value panels() { return helper.control({{"cmd", "panels"}})["panels"]; }
  // Whether a pairing panel comes to be shown within the harness's wait.
  bool panelShows() {
    return orv::test::eventually([&] {
      const Value list = panels();
      return list.size() == 1 && list[0]["visible"] == true;
    });
  }
  // A press and a release at a point, with `fields` (source pid, user data, source state)
  // when the click is not the hardware's.
  void click(double x, const Value& fields = Value::object()) {
    for (int type : {1, 2}) {
      Value command{{"cmd", "user_mouse"}, {"type", type}, {"x", x}, {"y", kButtonY}};
      command.update(fields);
      ASSERT_EQ(helper.control(command)["ok"], true);
    }
  }
  bool logHas(const std::string& text) {
    return orv::test::eventually(
        [&] { return helper.process().stderrText().find(text) != std::string::npos; });
  }

  testing::ControlledHelper helper{"pairing.json"};
};

TEST_F(PairingE2E, AHardwareClickOnAllowAllowsTheDevice) {
  const Value id = helper.send(prompt("phone-1"));
  ASSERT_TRUE(panelShows());
  const Value panel = panels()[0];
  EXPECT_EQ(panel["title"], "ORV Pairing");
  EXPECT_EQ(panel["level"], 27);
  EXPECT_EQ(panel["sharing"], "none");
  EXPECT_EQ(panel["frame"], (Value{{"x", 740}, {"y", 37}, {"width", 440}, {"height", 132}}));

  std::this_thread::sleep_for(kPastClickGuard);
  click(kAllowX);
  EXPECT_EQ(helper.reply(id), answer(id, true, "user_allow"));
  EXPECT_TRUE(logHas("[pilotd] pairing: prompting for Device: Phone (AB:CD:EF:01)\n"));
  EXPECT_TRUE(logHas("[pilotd] pairing: allowed (user_allow); 0 synthetic clicks refused\n"));
  EXPECT_TRUE(orv::test::eventually([&] { return panels().empty(); })) << "the panel closed";
}

TEST_F(PairingE2E, SyntheticClicksAreRefusedAndCounted) {
  const Value id = helper.send(prompt("phone-2"));
  ASSERT_TRUE(panelShows());
  std::this_thread::sleep_for(kPastClickGuard);
  // pilotd's own mark, then another process's event from its own session state.
  click(kAllowX, {{"user_data", kHelperTag}});
  click(kAllowX, {{"source_pid", 4242}, {"source_state", 0}});
  click(kDenyX);
  EXPECT_EQ(helper.reply(id), answer(id, false, "user_deny"));
  EXPECT_TRUE(logHas("[pilotd] pairing: denied (user_deny); 2 synthetic clicks refused\n"));
}

TEST_F(PairingE2E, APressReleasedElsewhereDecidesNothingLater) {
  const Value id = helper.send(prompt("phone-7"));
  ASSERT_TRUE(panelShows());
  std::this_thread::sleep_for(kPastClickGuard);
  const auto mouse = [&](int type, double x, double y) {
    ASSERT_EQ(helper.control({{"cmd", "user_mouse"}, {"type", type}, {"x", x}, {"y", y}})["ok"],
              true);
  };
  // A press on Allow, released over the Finder window below the panel.
  mouse(1, kAllowX, kButtonY);
  mouse(6, kAllowX, 400);
  mouse(2, 300, 700);
  // Later something is dragged from that window and released over Allow.
  mouse(1, 300, 700);
  mouse(6, 900, 300);
  mouse(6, kAllowX, kButtonY);
  mouse(2, kAllowX, kButtonY);
  // Neither was a click on Allow: the person's click on Deny decides.
  click(kDenyX);
  EXPECT_EQ(helper.reply(id), answer(id, false, "user_deny"));
}

TEST_F(PairingE2E, ThirtySecondsWithoutADecisionTimeOut) {
  const Value id = helper.send(prompt("phone-3"));
  ASSERT_TRUE(panelShows());
  EXPECT_EQ(helper.reply(id, 40s), answer(id, false, "timeout"));
  EXPECT_TRUE(logHas("[pilotd] pairing: denied (timeout); 0 synthetic clicks refused\n"));
  EXPECT_TRUE(orv::test::eventually([&] { return panels().empty(); }));
}

TEST_F(PairingE2E, RefusalsComeInTheirOrderAndShowNothing) {
  const Value shown = helper.send(prompt("phone-4"));
  ASSERT_TRUE(panelShows());
  // While a prompt shows, every other gets "busy", its own device's included.
  for (const char* device : {"phone-4", "phone-5"}) {
    SCOPED_TRACE(device);
    const Value reply = helper.request(prompt(device));
    EXPECT_EQ(reply, answer(reply["id"], false, "busy"));
  }
  std::this_thread::sleep_for(kPastClickGuard);
  click(kAllowX);
  EXPECT_EQ(helper.reply(shown), answer(shown, true, "user_allow"));
  ASSERT_TRUE(orv::test::eventually([&] { return panels().empty(); }));

  // The device that was just asked waits its minute, even with the agent at the pointer.
  EXPECT_EQ(helper.request(prompt("phone-4"))["reason"], "rate_limited");
  ASSERT_EQ(helper.request({{"op", "arm_takeover"}})["armed"], true);
  EXPECT_EQ(helper.request(prompt("phone-4"))["reason"], "rate_limited");
  // "busy" did not start phone-5's minute; the agent does refuse it.
  EXPECT_EQ(helper.request(prompt("phone-5"))["reason"], "agent_active");
  EXPECT_TRUE(panels().empty()) << "a refused prompt shows no panel";
  const std::string log = helper.process().stderrText();
  EXPECT_EQ(log.find("prompting for"), log.rfind("prompting for")) << "refusals log nothing";
}

TEST_F(PairingE2E, TheAgentTakingThePointerEndsAShownPrompt) {
  const Value id = helper.send(prompt("phone-6"));
  ASSERT_TRUE(panelShows());
  ASSERT_EQ(helper.request({{"op", "arm_takeover"}})["armed"], true);
  EXPECT_EQ(helper.reply(id), answer(id, false, "agent_active"));
}

TEST_F(PairingE2E, InvalidRequestsAreAnsweredWithTheirError) {
  const std::string needsId = "ACTION_FAILED: pairing_prompt needs device_id";
  const std::string needsFingerprint =
      "ACTION_FAILED: pairing_prompt needs fingerprint_short (hex and colons)";
  const struct {
    const char* name;
    Value request;
    std::string error;
  } cases[] = {
      {"no device id",
       {{"op", "pairing_prompt"}, {"id", {{"k", 1}}}, {"fingerprint_short", "abcd"}},
       needsId},
      {"blank device id",
       {{"op", "pairing_prompt"}, {"id", 7}, {"device_id", " \t "}, {"fingerprint_short", "abcd"}},
       needsId},
      {"device id too long",
       {{"op", "pairing_prompt"}, {"id", "s"}, {"device_id", std::string(257, 'd')}},
       needsId},
      {"fingerprint not hex",
       {{"op", "pairing_prompt"}, {"id", 8}, {"device_id", "d"}, {"fingerprint_short", "AB-CD"}},
       needsFingerprint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Value id = c.request["id"];
    EXPECT_EQ(
        helper.request(c.request),
        (Value{{"id", id}, {"ok", false}, {"error_code", "ACTION_FAILED"}, {"error", c.error}}));
  }
  // Without an id the reply names null.
  helper.process().sendLine(R"({"op":"pairing_prompt"})");
  EXPECT_EQ(
      helper.reply(Value()),
      (Value{{"id", Value()}, {"ok", false}, {"error_code", "ACTION_FAILED"}, {"error", needsId}}));
}

}  // namespace
}  // namespace pilotd
