// The self-test members through the built pilotd on the confinement scene: the gate,
// and each member's examples, malformed cases included.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/fakes/pilotd/self_test_helper.h"

namespace {

using orv::json::Value;

// pilotd serve on tests/scenes/confinement.json with the self-test setting as given.
class Helper : public pilotd::testing::SelfTestHelper {
 public:
  explicit Helper(std::optional<std::string> selfTest = "1")
      : SelfTestHelper(std::move(selfTest), "confinement.json") {}
};

TEST(SelfTestsE2E, AnswerOnlyWhenTheSettingIsExactlyOne) {
  const std::string request = R"({"id": 1, "op": "fence_verdict"})";
  for (const std::optional<std::string>& setting :
       {std::optional<std::string>(), std::optional<std::string>("true"),
        std::optional<std::string>("0")}) {
    Helper helper(setting);
    EXPECT_EQ(helper.requestText(request).value("error", ""),
              "ACTION_FAILED: unknown op 'fence_verdict'");
  }
  Helper helper;
  EXPECT_EQ(helper.requestText(request), Value::parse(R"({"id": 1, "ok": true, "drains": []})"));
}

TEST(SelfTestsE2E, ServiceMembers) {
  Helper helper;
  EXPECT_EQ(helper.requestText(R"({"id": 1, "op": "fence_verdict", "cases": [
                {"op": "clear_abort"}, {"op": "clear_abort", "actor": {"id": "a"}},
                {"op": "status"}]})")["drains"],
            Value::parse("[true, false, false]"));
  // One case that is no dictionary empties the list.
  EXPECT_EQ(helper.requestText(R"({"id": 2, "op": "fence_verdict",
                "cases": [{"op": "clear_abort"}, 1]})")["drains"],
            Value::array());

  const Value lock = helper.requestText(R"({"id": 3, "op": "lock_verdict",
      "cases": [{"locked": true}, {"on_console": false}, {"front": "com.apple.loginwindow"},
                {"locked": "yes"}, {}],
      "nowindow": [[1, 1, 1], [0, 1, 1], [false, false, true], [0, 0, 0], [1, 0]]})");
  EXPECT_EQ(lock["locked"], Value::parse("[true, true, true, false, false]"));
  EXPECT_EQ(lock["nowindow"], Value::parse(R"(["locked", "changed", "elsewhere", "none", ""])"));
  ASSERT_EQ(lock["error"].size(), 2u);
  EXPECT_EQ(lock["error"][0], "SCREEN_LOCKED");

  EXPECT_EQ(helper.requestText(R"({"id": 4, "op": "fg_spin", "ms": 30,
                "actor": {"id": "agent-1"}})"),
            Value::parse(R"({"id": 4, "ok": true, "completed": true,
                             "fg_tag": ")" + helper.requestText(R"({"id": 5, "op": "ref_verdict",
                "actor": {"id": "agent-1"}})")["actor_tag"].get<std::string>() + R"("})"));
}

TEST(SelfTestsE2E, AnAbortOfItsActorEndsTheSpin) {
  Helper helper;
  helper.sendText(R"({"id": 1, "op": "fg_spin", "ms": 10000, "actor": {"id": "agent-1"}})");
  helper.sendText(R"({"id": 2, "op": "abort", "actor": {"id": "agent-1"}})");
  Value abortReply = helper.next();
  EXPECT_EQ(abortReply["id"], 2);
  const Value spin = helper.next();
  EXPECT_EQ(spin["id"], 1);
  EXPECT_EQ(spin["error_code"], "USER_TAKEOVER");
}

TEST(SelfTestsE2E, PageMembersJudgeUnderTheRequestsPolicy) {
  Helper helper;
  const std::string blocked = R"("url_policy": {"policy_blocked_domains": ["blocked.test"]})";
  const Value none = helper.requestText(R"({"id": 1, "op": "page_verdict", "url": ""})");
  EXPECT_EQ(none["verdict"], "UNREADABLE");
  EXPECT_EQ(none["refused"], true);
  const Value page = helper.requestText(
      R"({"id": 2, "op": "page_verdict", "url": "https://www.blocked.test/a", )" + blocked + "}");
  EXPECT_EQ(page["verdict"], "POLICY_BLOCKED");
  EXPECT_EQ(page["refused"], true);
  EXPECT_NE(page["code"], "");
  // The policy was the request's only: the next request judges without it.
  EXPECT_NE(helper.requestText(R"({"id": 3, "op": "page_verdict",
                "url": "https://www.blocked.test/a"})")["verdict"],
            "POLICY_BLOCKED");

  const Value typed = helper.requestText(
      R"({"id": 4, "op": "omnibox_verdict", "value": "blocked.test/x", )" + blocked + "}");
  EXPECT_EQ(typed["host"], "blocked.test");
  EXPECT_EQ(typed["refused"], true);
  EXPECT_EQ(typed["code"], page["code"]);
  const Value search =
      helper.requestText(R"({"id": 5, "op": "omnibox_verdict", "value": "what to cook"})");
  EXPECT_EQ(search["host"], "");
  EXPECT_EQ(search["refused"], false);
  EXPECT_EQ(search["code"], "");

  EXPECT_EQ(helper.requestText(R"({"id": 6, "op": "neutral_url", "url": "about:blank"})")["neutral"],
            true);
  EXPECT_EQ(helper.requestText(R"({"id": 7, "op": "neutral_url",
                "url": "https://example.com/"})")["neutral"],
            false);
}

TEST(SelfTestsE2E, ConfinementMembers) {
  Helper helper;
  const std::string display = R"("display": [0, 0, 1000, 800])";
  EXPECT_EQ(helper.requestText(R"({"id": 1, "op": "overlay_verdict",
                "bundle_id": "com.apple.Spotlight", "frame": [0, 0, 1000, 800], )" +
                           display + "}")["pass_through"],
            true);
  // No frame, or a frame of three numbers: nothing covers the display.
  for (const char* frame : {"", R"("frame": [0, 0, 1000], )"}) {
    EXPECT_EQ(helper.requestText(std::string(R"({"id": 2, "op": "overlay_verdict",
                  "bundle_id": "com.apple.Spotlight", )") +
                             frame + display + "}")["pass_through"],
              false);
  }
  EXPECT_EQ(helper.requestText(R"({"id": 3, "op": "overlay_apps"})")["overlay_apps"],
            Value::parse(R"([{"com.apple.Spotlight": true}])"));
  // Notes is in front: its window for nobody, Mail's for Notes.
  EXPECT_EQ(helper.requestText(R"({"id": 4, "op": "foreign_window_id"})")["window_id"], 11);
  EXPECT_EQ(helper.requestText(R"({"id": 5, "op": "foreign_window_id", "app": "Notes"})")["window_id"],
            12);
}

TEST(SelfTestsE2E, SnapshotMembers) {
  Helper helper;
  const Value quote = helper.requestText(
      R"({"id": 1, "op": "snapshot_quote", "value": "a\"b", "role": "AX<Button>"})");
  EXPECT_EQ(quote["role"], "AXButton");
  EXPECT_TRUE(quote["quoted"].is_string());

  const Value unowned = helper.requestText(R"({"id": 2, "op": "ref_verdict", "ref": "s1:e1"})");
  EXPECT_EQ(unowned, Value::parse(R"({"id": 2, "ok": true, "parses": true, "ref_tag": "",
                                      "actor_tag": "", "own": true})"));
  const Value owned = helper.requestText(
      R"({"id": 3, "op": "ref_verdict", "ref": "s1:e1", "actor": {"id": "agent-1"}})");
  EXPECT_EQ(owned["own"], false);
  EXPECT_NE(owned["actor_tag"], "");
  EXPECT_EQ(helper.requestText(R"({"id": 4, "op": "ref_verdict", "ref": "e1"})")["parses"], false);

  // The five-integer case is dropped, so the last node is index 1.
  const Value plan = helper.requestText(R"({"id": 5, "op": "snapshot_plan_verdict",
      "nodes": [[-1, 0, 10, 1, 0, -1], [0, 1, 10, 1, 0], [0, 1, 12, 1, 0, -1]]})");
  EXPECT_EQ(plan["rows"], Value::parse(R"(["n0", "n1"])"));
  EXPECT_EQ(plan["bytes"], 22);
  const Value cut = helper.requestText(R"({"id": 6, "op": "snapshot_plan_verdict", "budget": 15,
      "nodes": [[-1, 0, 10, 1, 0, -1], [0, 1, 10, 1, 0, -1], [0, 1, 10, 1, 0, -1]]})");
  EXPECT_EQ(cut["rows"][0], "n0");
  EXPECT_GT(cut["rows"].size(), 1u);

  EXPECT_EQ(helper.requestText(R"({"id": 7, "op": "menu_walk_verdict"})"),
            Value::parse(R"({"id": 7, "ok": true, "skips_menubar": true, "skips_window": false,
                             "window_roots": [true, false, false, false],
                             "system_titles": [true, true, false]})"));

  EXPECT_EQ(helper.requestText(R"({"id": 9, "op": "walk_order_verdict", "parents": [-1, 0, 0],
                "roles": ["AXWindow", "AXList", "AXButton"], "max_nodes": 2})"),
            Value::parse(R"({"id": 9, "ok": true, "read": [0, 1, 2], "cut": false,
                             "shown": 2, "budget": 3})"));
  // A parent list holding a string is no list: nothing is read.
  EXPECT_EQ(helper.requestText(R"({"id": 10, "op": "walk_order_verdict", "parents": [-1, "0"],
                "roles": ["AXWindow", "AXButton"]})")["read"],
            Value::array());

  EXPECT_EQ(helper.requestText(R"({"id": 8, "op": "tab_plan", "tabs": [
                ["AXRadioButton", "AXTabButton", 0], ["AXRadioButton", "AXTabButton", 1],
                ["AXRadioButton", "AXTabButton", 1], ["AXGroup"]]})"),
            Value::parse(R"({"id": 8, "ok": true, "keep": [1, 3], "hidden_tabs": 2})"));
}

TEST(SelfTestsE2E, PressMembers) {
  Helper helper;
  EXPECT_EQ(helper.requestText(R"({"id": 1, "op": "window_control_verdict",
                "subrole": "AXCloseButton"})"),
            Value::parse(R"({"id": 1, "ok": true, "refused": true, "code": "ACTION_FAILED",
                             "reason": "WINDOW_CONTROL", "window_control": true,
                             "line": "AXButton \"close window\""})"));
  const Value plain = helper.requestText(
      R"({"id": 2, "op": "window_control_verdict", "role": "AXCheckBox", "label": "Wrap"})");
  EXPECT_EQ(plain["refused"], false);
  EXPECT_EQ(plain["code"], "");
  EXPECT_EQ(plain["line"], "AXCheckBox \"Wrap\"");

  // Without press there is no press key.
  const Value lines = helper.requestText(R"({"id": 3, "op": "pseudo_verdict",
      "role": "AXIncrementor", "actions": ["AXIncrement", "AXDecrement"],
      "action": "Name:Mark as Read\nTarget:0x1", "names": ["Share\u2026", "Archive"]})");
  EXPECT_EQ(lines["lines"],
            Value::parse(R"(["AXAction \"increment\"", "AXAction \"decrement\""])"));
  EXPECT_EQ(lines["custom_name"], "Mark as Read");
  EXPECT_EQ(lines["allowed"], Value::parse("[false, true]"));
  EXPECT_FALSE(lines.contains("press_action"));

  const Value press = helper.requestText(R"({"id": 4, "op": "pseudo_verdict",
      "role": "AXIncrementor", "actions": ["AXIncrement"], "press": "increment"})");
  EXPECT_EQ(press["press_action"], "AXIncrement");
  EXPECT_EQ(press["press_code"], "");
  // The app no longer offers it: the line is stale.
  const Value gone = helper.requestText(R"({"id": 5, "op": "pseudo_verdict",
      "role": "AXIncrementor", "actions": ["AXIncrement"], "press": "decrement"})");
  EXPECT_EQ(gone["press_action"], "");
  EXPECT_EQ(gone["press_code"], "STALE_REF");
}

}  // namespace
