// The self-test members through the built pilotd on the confinement scene: the gate,
// and each member's examples, malformed cases included.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/pilotd/controlled_helper.h"
#include "tests/fakes/pilotd/self_test_helper.h"

namespace {

using orv::json::Value;

// pilotd serve on tests/scenes/confinement.json with the self-test setting as given.
class Helper : public pilotd::testing::SelfTestHelper {
 public:
  explicit Helper(std::optional<std::string> selfTest = "1",
                  const std::string& scene = "confinement.json")
      : SelfTestHelper(std::move(selfTest), scene) {}
};

TEST(SelfTestsE2E, AnswerOnlyWhenTheSettingIsExactlyOne) {
  const std::string request = R"({"id": 1, "op": "move_verdict"})";
  for (const std::optional<std::string>& setting :
       {std::optional<std::string>(), std::optional<std::string>("true"),
        std::optional<std::string>("0")}) {
    Helper helper(setting);
    EXPECT_EQ(helper.requestText(request).value("error", ""),
              "ACTION_FAILED: unknown op 'move_verdict'");
  }
  Helper helper;
  EXPECT_EQ(helper.requestText(request), Value::parse(R"({"id": 1, "ok": true, "methods": []})"));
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
  // The spin may see the abort and answer before the abort's own reply is written.
  std::map<int, Value> replies;
  for (int i = 0; i < 2; ++i) {
    const Value reply = helper.next();
    replies[reply.value("id", 0)] = reply;
  }
  EXPECT_EQ(replies[2].value("ok", false), true) << replies[2].dump();
  EXPECT_EQ(replies[1].value("error_code", ""), "USER_TAKEOVER") << replies[1].dump();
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

// Each row: a list key of the request, its cases, and the answers expected in order.
struct CaseTable {
  const char* key;
  const char* cases;
  const char* answers;
};

// Sends every table's cases in one request of `op` and holds each answer list to its
// table (the reply's key is the request's unless `replyKey` names it).
void expectTables(Helper& helper, const std::string& op, const std::vector<CaseTable>& tables,
                  const std::map<std::string, std::string>& replyKey = {}) {
  Value request = {{"id", 1}, {"op", op}};
  for (const CaseTable& t : tables) request[t.key] = Value::parse(t.cases);
  const Value reply = helper.request(request);
  for (const CaseTable& t : tables) {
    const auto renamed = replyKey.find(t.key);
    const std::string key = renamed == replyKey.end() ? t.key : renamed->second;
    EXPECT_EQ(reply.value(key, Value()), Value::parse(t.answers)) << op << " " << key;
  }
}

TEST(SelfTestsE2E, FocusGuardVerdict) {
  Helper helper;
  expectTables(
      helper, "focus_guard_verdict",
      {// front (optional), target, previous (optional), consented
       {"restore",
        "[[100, 100, 200, 0], [100, 100, 200, 1], [0, 100, 200, 0], [100, 100, 100, 0],"
        " [100, 100, -1, 0], [300, 100, 200, 0], [100.5, 100, 200, 0], [100, 100, 200]]",
        "[true, false, false, false, false, false, false, false]"},
       // clicks (offset, where: 0 other, 1 target, 2 dock) and the Cmd-Tab's offset
       {"consent",
        R"([{"clicks": [[1.5, 1]]}, {"clicks": [[-1.6, 1]]}, {"clicks": [[-0.5, 2]]},
            {"clicks": [[0.5, 2]]}, {"clicks": [[0, 0], [0, 7]]}, {"cmd_tab": -5},
            {"cmd_tab": -5.1}, {"cmd_tab": 0.1}, {"clicks": [[0], "x", [0, 1, 2], [0.2, true]]},
            {}])",
        "[true, false, true, false, false, true, false, false, true, false]"},
       // elapsed, first window at (optional)
       {"active", "[[2.9, -1], [7.9, -1], [8, -1], [3.2, 2], [3.2, 2.8], [1]]",
        "[true, true, false, false, true, false]"},
       // front is target, since the guard's restore (optional)
       {"settle", "[[1, 0.4], [1, 0.5], [0, 0.1], [1, -1], [1]]",
        "[true, false, false, false, false]"},
       // claimed by (optional), pid
       {"cmd_tab_claim", "[[0, 7], [7, 7], [8, 7], [-3, 7], [2147483648, 7], [7]]",
        "[true, true, false, true, false, false]"},
       // claimed by (optional), pid, Cmd-Tab offset (absent with two numbers)
       {"claim_after", "[[0, 7, -1], [0, 7], [8, 7, -1], [7, 7, -6], [0, 7, -6], [0, 7, 0.5], [1]]",
        "[7, 0, 8, 7, 0, 0, -1]"},
       // since the last restore request (optional)
       {"dedupe", "[0.4, 0.5, -1]", "[true, false, false]"}});
  // One case that is no list of numbers empties its list, and only its list.
  const Value reply = helper.requestText(R"({"id": 2, "op": "focus_guard_verdict",
      "restore": [[100, 100, 200, 0], "x"], "dedupe": [0.1]})");
  EXPECT_EQ(reply["restore"], Value::array());
  EXPECT_EQ(reply["dedupe"], Value::parse("[true]"));
}

TEST(SelfTestsE2E, ActivationVerdict) {
  Helper helper;
  expectTables(
      helper, "activation_verdict",
      {// is target, target age, consented, since helper focus, since injected input
       {"cases",
        "[[1, 10, 0, 5, 5], [1, 121, 0, 5, 5], [1, 10, 1, 5, 5], [1, 10, 0, 1.9, 5],"
        " [1, 10, 0, 5, 1.9], [0, 10, 0, 5, 5], [1, 10, 0, 5]]",
        "[true, false, false, false, false, false, false]"},
       // target age, op running, since the op ended (negative: never)
       {"windows", "[[200, 1, -1], [121, 0, 8], [10, 0, 8.5], [120, 0, -1], [121, 0, -1], [1, 2]]",
        R"(["active", "active", "report_only", "report_only", "expired", ""])"},
       // recent restores, has user front, input watched, window index
       {"restores",
        "[[0, 1, 0, 0], [0, 1, 1, 1], [0, 0, 1, 0], [3, 1, 1, 0], [2, 1, 1, 0], [0, 1, 1, 3],"
        " [0.5, 1, 1, 0], [0, 1, 1]]",
        R"(["no_event_tap", "outside_active_window", "no_user_front", "rate_limited", "restore",
            "bad", "bad", "bad"])"},
       // is target, consented, helper caused, window index
       {"user_front", "[[0, 0, 0, 0], [1, 0, 0, 0], [1, 1, 0, 0], [1, 0, 0, 2], [0, 0, 1, 0],"
        " [0, 0, 0, 3], [0, 0, 0]]",
        "[true, false, true, true, false, false, false]"}},
      {{"cases", "reported"}});

  const Value names = helper.requestText(R"({"id": 2, "op": "activation_verdict"})");
  EXPECT_EQ(names["modes"], Value::parse(R"(["active", "report_only", "not_started",
                                             "not_started"])"));
  EXPECT_EQ(names["takeover_modes"], Value::parse(R"(["event_tap", "poll", "not_started",
                                                      "not_started"])"));
  const std::string note = names["note"].get<std::string>();
  EXPECT_EQ(note.rfind("Note: Chess came to the front by itself", 0), 0u) << note;
  EXPECT_NE(note.find("Bringing the user's app back to the front was requested (not confirmed)."),
            std::string::npos);
  const std::string kept =
      helper.requestText(R"({"id": 3, "op": "activation_verdict", "app_name": "Mail"})")
          ["note_kept"].get<std::string>();
  EXPECT_EQ(kept.rfind("Note: Mail came", 0), 0u) << kept;
  EXPECT_NE(kept.find("Focus was not changed back."), std::string::npos);
}

TEST(SelfTestsE2E, MoveVerdict) {
  Helper helper;
  // wanted x, y; the pointer after the event; with six numbers, after the warp
  expectTables(helper, "move_verdict",
               {{"cases",
                 "[[10, 10, 12, 8], [10, 10, 13, 10, 10, 8], [10, 10, 13, 10, 20, 20],"
                 " [10, 10, 13, 10], [1, 2, 3, 4, 5], [1, 2, 3]]",
                 R"(["event", "warp", "none", "none", "bad", "bad"])"}},
               {{"cases", "methods"}});
}

TEST(SelfTestsE2E, StackPick) {
  Helper helper;
  // pid, layer, alpha, x, y, width, height; front to back.
  const std::string windows = R"("windows": [[7, 3, 1, 0, 0, 500, 500],
      [8, 0, 0.005, 0, 0, 500, 500], [6, 0, 1, 0, 0, 500], [1.5, 0, 1, 0, 0, 500, 500],
      [9, 0, 1, 0, 0, 500, 500], [10, 0, 1, 0, 0, 500, 500]])";
  const struct {
    const char* extra;
    const char* answer;
  } rows[] = {
      // The overlay and the first layer-0 window; two apps: no sole owner.
      {R"("front_pid": 9)", R"({"layer0": 9, "stack": [7, 9], "fallback": -1})"},
      // Skipping the overlay leaves the front app alone in the stack.
      {R"("front_pid": 9, "skip_pids": [7, 4294967296])",
       R"({"layer0": 9, "stack": [9], "fallback": 9})"},
      {R"("front_pid": 10, "skip_pids": [7])", R"({"layer0": 9, "stack": [9], "fallback": -1})"},
      {R"("front_pid": 0, "skip_pids": [7])", R"({"layer0": 9, "stack": [9], "fallback": -1})"},
      // The window server's window is no app, and none lies under its window.
      {R"("front_pid": 9, "ws_pids": [7])", R"({"layer0": 9, "stack": [9], "fallback": -1})"},
  };
  for (const auto& row : rows) {
    Value expected = Value::parse(row.answer);
    expected["id"] = 1;
    expected["ok"] = true;
    EXPECT_EQ(helper.requestText(R"({"id": 1, "op": "stack_pick", "x": 100, "y": 100, )" +
                                 windows + ", " + row.extra + "}"),
              expected)
        << row.extra;
  }
  EXPECT_EQ(helper.requestText(R"({"id": 2, "op": "stack_pick", "x": 600, "y": 100, )" + windows +
                               "}"),
            Value::parse(R"({"id": 2, "ok": true, "layer0": -1, "stack": [], "fallback": -1})"));
  // The point is read as a pointer op reads it: on the main display only.
  EXPECT_EQ(helper.requestText(R"({"id": 3, "op": "stack_pick", "x": 100})")["error"],
            "ACTION_FAILED: missing x/y");
  const std::string offDisplay =
      helper.requestText(R"({"id": 4, "op": "stack_pick", "x": 1200, "y": 100})")["error"]
          .get<std::string>();
  EXPECT_EQ(offDisplay.rfind("ACTION_FAILED: point (1200.0, 100.0) is outside the main display", 0),
            0u)
      << offDisplay;
}

TEST(SelfTestsE2E, SystemMenuVerdict) {
  Helper helper("1", "ax_press.json");
  // Editor's menu bar: Apple, Editor, File.
  EXPECT_EQ(helper.requestText(R"({"id": 1, "op": "system_menu_verdict", "app": "Editor",
                "allowed_bundle_ids": ["com.example.editor"]})"),
            Value::parse(R"({"id": 1, "ok": true, "system": [true, true, false],
                             "apple_menu_code": "APP_DENIED", "actor_tag": ""})"));
  // The check is an element op's: without the app among the allowed ones it stops there.
  const Value unallowed = helper.requestText(
      R"({"id": 2, "op": "system_menu_verdict", "app": "Editor", "actor": {"id": "agent-1"}})");
  EXPECT_EQ(unallowed["apple_menu_code"], "APP_NOT_ALLOWED");
  EXPECT_NE(unallowed["actor_tag"], "");

  const struct {
    const char* request;
    const char* error;
  } failures[] = {
      {R"({"op": "system_menu_verdict", "app": "Other"})", "ACTION_FAILED: no menu bar"},
      {R"({"op": "system_menu_verdict", "app": "Nothing Runs"})", "ACTION_FAILED: app not running"},
      {R"({"op": "system_menu_verdict"})", "ACTION_FAILED: app not running"},
  };
  for (const auto& f : failures) EXPECT_EQ(helper.requestText(f.request)["error"], f.error);

  helper.requestText(R"({"op": "abort", "actor": {"id": "agent-1"}})");
  EXPECT_EQ(helper.requestText(R"({"op": "system_menu_verdict", "app": "Editor",
                "actor": {"id": "agent-1"}})")["error_code"],
            "USER_TAKEOVER");
}

TEST(SelfTestsE2E, TextVerdict) {
  Helper helper;
  // Only the prefix unless a list key is given.
  EXPECT_EQ(helper.requestText(R"({"id": 1, "op": "text_verdict", "a": "hello", "b": "help"})"),
            Value::parse(R"({"id": 1, "ok": true, "prefix": "hel"})"));
  // Characters, not bytes: a decomposed é is one Character, and equals the composed one.
  EXPECT_EQ(helper.requestText(R"({"id": 2, "op": "text_verdict", "a": "cafe\u0301s",
                "b": "caf\u00e9"})")["prefix"],
            "cafe\u0301");

  const std::string ninetyOne(91, 'x');
  const Value chunks = helper.request(
      {{"id", 3}, {"op", "text_verdict"}, {"chunks", {"", "e\u0301x", ninetyOne}}})["chunks"];
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0], Value::array());
  EXPECT_EQ(chunks[1], Value::parse(R"(["e\u0301", "x"])"));
  ASSERT_EQ(chunks[2].size(), 46u);  // 45 of two Characters and one of one
  EXPECT_EQ(chunks[2][0], "xx");
  EXPECT_EQ(chunks[2][45], "x");

  expectTables(
      helper, "text_verdict",
      {// stage, prefix, expected, value read, selection location and length, caret
       {"checks",
        R"([[0, "", "ab", null, 0, 0, 2], [2, "", "ab", null, 0, 0, 2],
            [1, "a", "ab", "a", 1, 0, 2], [2, "a", "ab", "ab", 2, 0, 2],
            [2, "a", "ab", "ab", 1, 0, 2], [2, "a", "ab", "ab", "none", 0, 2],
            [0, "a", "ab", "ab", 2, 1, 2], [2, "", "e\u0301", "\u00e9", 1, 0, 1],
            [2.5, "a", "ab", "ab", 2, 0, 2], ["2", "a", "ab", "ab", 2, 0, 2],
            [2, "a", "ab", "ab", 2, 0]])",
        R"(["ignored", "changed", "ignored", "ok", "changed", "changed", "ignored", "ok",
            "bad", "bad", "bad"])"},
       // HID idle, typing for
       {"mismatch", "[[5, 3], [3, 3], [2, 3], [1]]", "[true, true, false, false]"}});

  // A key that is not a list of its type is left out of the reply.
  const Value mistyped = helper.requestText(R"({"id": 4, "op": "text_verdict",
      "chunks": ["a", 1], "checks": ["x"], "mismatch": [[1, "a"]]})");
  EXPECT_EQ(mistyped, Value::parse(R"({"id": 4, "ok": true, "prefix": ""})"));
}

TEST(SelfTestsE2E, AXFallbackVerdict) {
  Helper helper;
  expectTables(
      helper, "ax_fallback_verdict",
      {// role, subrole, via
       {"press",
        R"([["AXButton", "", "child"], ["AXLink", "", "child"], ["AXRow", "", "parent"],
            ["AXGroup", "AXOutlineRow", "parent"], ["AXButton", "", "parent"],
            ["AXScrollArea", "AXOutlineRow", "parent"], ["AXRow", ""]])",
        "[true, false, true, true, false, false, false]"},
       {"select",
        R"([{"baseline": [{"sel": "0", "focus": "a"}], "after": {"sel": "1", "focus": "a"}},
            {"baseline": [{"sel": "0", "t": "1"}, {"sel": "0", "t": "2"}],
             "after": {"sel": "0", "t": "3"}, "was": true},
            {"baseline": [{"a": "1"}], "after": {"a": "1"}},
            {"after": {"b": "1", "a": "2"}},
            {"baseline": [{"a": "1"}, {"a": "1", "b": "x"}], "after": {"a": "2"}},
            {"baseline": [{"a": "1"}], "after": {"a": 2}}])",
        R"([{"outcome": "changed", "changed": ["sel"]},
            {"outcome": "already_selected", "changed": []},
            {"outcome": "ignored", "changed": []},
            {"outcome": "changed", "changed": ["a", "b"]},
            {"outcome": "changed", "changed": ["a"]},
            {"outcome": "changed", "changed": ["a"]}])"},
       // bundle id, bundle path, executable path
       {"recorder",
        R"([["", "", "/usr/sbin/screencapture"],
            ["com.apple.screencaptureui", "/System/Library/CoreServices/screencaptureui.app", ""],
            ["com.apple.screencaptureui", "/Applications/screencaptureui.app", ""],
            ["com.apple.screencaptureui", "/System/Library/CoreServices/x.app"]])",
        "[true, true, false, false]"},
       // the child's x, y, width, height, then the parent's
       {"inside",
        "[[10, 10, 5, 5, 0, 0, 100, 100], [-1, -1, 5, 5, 0, 0, 100, 100],"
        " [-1.5, 0, 5, 5, 0, 0, 100, 100], [96, 96, 5, 5, 0, 0, 100, 100],"
        " [97, 97, 5, 5, 0, 0, 100, 100], [10, 10, 0, 5, 0, 0, 100, 100], [1, 2, 3, 4]]",
        "[true, true, false, true, false, false, false]"}});
}

TEST(SelfTestsE2E, BackgroundHintVerdict) {
  Helper helper;
  const std::string alternatives =
      "Try the same command in the app's menu bar (ax_snapshot with include_menubar, then "
      "ax_press its menu item), another control that does it, or ask the user to do this step.";
  EXPECT_EQ(helper.requestText(R"({"id": 1, "op": "background_hint_verdict"})"),
            Value({{"id", 1},
                   {"ok", true},
                   {"press_text",
                    "s1:e1 (AXButton) can't be pressed: it has no accessibility actions, and no "
                    "row, cell or single child around it can be pressed (common in "
                    "Catalyst/iOS-style lists). " +
                        alternatives},
                   {"select_text",
                    "s1:e1 (AXButton): the app ignored the selection; nothing changed (common in "
                    "Catalyst/iOS-style lists). Nothing else was tried. " +
                        alternatives}}));
  // The first six actions, cleaned like roles, and the note on AXShowMenu.
  const Value menu = helper.requestText(R"({"id": 2, "op": "background_hint_verdict",
      "ref": "a1.s2:e3", "role": "AX Row!",
      "actions": ["AXShowMenu", "AXScroll-ToVisible", "A", "B", "C", "D", "E"]})");
  EXPECT_EQ(menu["press_text"],
            "a1.s2:e3 (AXRow) can't be pressed: it has only AXShowMenu, AXScrollToVisible, A, B, "
            "C, D, and no row, cell or single child around it can be pressed (common in "
            "Catalyst/iOS-style lists). Its menu (AXShowMenu) is never opened in the background: "
            "a pop-up menu brings the app's window to the front. " +
                alternatives);
  EXPECT_EQ(menu["select_text"].get<std::string>().rfind("a1.s2:e3 (AXRow): the app ignored", 0),
            0u);
  // Actions that are not all strings count as none.
  EXPECT_NE(helper.requestText(R"({"id": 3, "op": "background_hint_verdict",
                "actions": ["AXPress", 1]})")["press_text"]
                .get<std::string>()
                .find("it has no accessibility actions"),
            std::string::npos);
}

// Each row: the request's keys besides the op, and the keys the reply must hold.
struct Row {
  std::string keys;
  std::string answer;
};

// Sends each row's keys in one request of `op` and holds its reply to the row's answer.
void expectRows(Helper& helper, const std::string& op, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    const Value reply = helper.requestText(R"({"id": 1, "op": ")" + op + R"(", )" + row.keys + "}");
    const Value expected = Value::parse(row.answer);
    for (const auto& [key, answer] : expected.items())
      EXPECT_EQ(reply.value(key, Value()), answer) << op << " " << row.keys << ": " << key;
  }
}

TEST(SelfTestsE2E, SetValueVerdict) {
  Helper helper;
  const std::string blocked = R"("url_policy": {"policy_blocked_domains": ["blocked.test"]})";
  const std::string long2000(2000, 'x');
  std::string decomposed2000;
  for (int i = 0; i < 2000; ++i) decomposed2000 += "e\u0301";
  expectRows(
      helper, "set_value_verdict",
      {{R"("text": "hello", "role": "AXTextField")",
        R"({"refused": false, "code": "", "reason": "", "secure": false})"},
       {R"("text": ")" + long2000 + R"(")", R"({"refused": false})"},
       // Characters, not bytes: 2000 decomposed letters are 2000 Characters.
       {R"("text": ")" + decomposed2000 + R"(")", R"({"refused": false})"},
       {R"("text": ")" + long2000 + R"(y")",
        R"({"refused": true, "code": "ACTION_FAILED", "reason": ""})"},
       // The length comes first, even in a password field.
       {R"("text": ")" + long2000 + R"(y", "subrole": "AXSecureTextField")",
        R"({"refused": true, "reason": "", "secure": true})"},
       {R"("text": "pw", "role": "AXTextField", "subrole": "AXSecureTextField")",
        R"({"refused": true, "code": "ACTION_FAILED", "reason": "SECURE_FIELD_REFUSED",
            "secure": true})"},
       {R"("role": "AXSecureTextField")", R"({"refused": true, "secure": true})"},
       // An address field under the request's policy: what it would open is judged.
       {R"("text": "blocked.test/x", "address_field": true, )" + blocked,
        R"({"refused": true, "code": "URL_BLOCKED", "reason": "", "secure": false})"},
       {R"("text": "blocked.test/x", )" + blocked, R"({"refused": false, "code": ""})"},
       {R"("text": "blocked.test/x", "address_field": true)", R"({"refused": false})"},
       {R"("text": "what is blocked.test", "address_field": true, )" + blocked,
        R"({"refused": false})"},
       // Mistyped keys take their defaults.
       {R"("text": 5, "subrole": ["AXSecureTextField"], "address_field": "yes")",
        R"({"refused": false, "code": "", "reason": "", "secure": false})"}});
}

TEST(SelfTestsE2E, SetValueReadbackVerdict) {
  Helper helper;
  expectRows(
      helper, "set_value_readback_verdict",
      {// Numbers: the text trimmed of blanks and tabs, read as a number.
       {R"("text": " 42\t", "read_back_number": 42)", R"({"verdict": "applied"})"},
       {R"("text": "42x", "read_back_number": 42)", R"({"verdict": "not_applied"})"},
       {R"("text": "42\n", "read_back_number": 42)", R"({"verdict": "not_applied"})"},
       // A number beside a string decides.
       {R"("text": "7", "read_back": "8", "read_back_number": 7)", R"({"verdict": "applied"})"},
       // Single-line fields may drop or flatten line breaks; a text area may not.
       {R"("text": "a\nb", "read_back": "ab", "role": "AXTextField")",
        R"({"verdict": "applied"})"},
       {R"("text": "a\nb", "read_back": "a b", "role": "AXComboBox")",
        R"({"verdict": "applied"})"},
       {R"("text": "a\nb", "read_back": "ab", "role": "AXTextArea")",
        R"({"verdict": "not_applied"})"},
       {R"("text": "A\r\nB", "read_back": "A\nB")", R"({"verdict": "applied"})"},
       {R"("text": "caf\u00e9", "read_back": "cafe\u0301")", R"({"verdict": "applied"})"},
       // An address field may complete the address that was written.
       {R"("text": "Example.co", "read_back": "example.com/", "address_field": true)",
        R"({"verdict": "applied"})"},
       {R"("text": "Example.co", "read_back": "example.com/")", R"({"verdict": "not_applied"})"},
       {R"("text": "", "read_back": "example.com/", "address_field": true)",
        R"({"verdict": "not_applied"})"},
       // Nothing read, or only values of other types: unreadable.
       {R"("text": "x")", R"({"verdict": "unreadable"})"},
       {R"("text": "1", "read_back": 1, "read_back_number": true)",
        R"({"verdict": "unreadable"})"}});

  // The error is built whatever the verdict.
  EXPECT_EQ(helper.requestText(R"({"id": 2, "op": "set_value_readback_verdict", "text": "abc",
                "read_back": "abc", "role": "AXTextField"})"),
            Value({{"id", 2},
                   {"ok", true},
                   {"verdict", "applied"},
                   {"code", "ACTION_FAILED"},
                   {"reason", "AX_ACTION_FAILED"},
                   {"error",
                    "ACTION_FAILED: VALUE_NOT_APPLIED: s1:e1 (AXTextField) accepted the value, "
                    "but it reads back 3 characters instead of the 3 requested: the field "
                    "limits, reformats or rejected the input. Take a fresh ax_snapshot to see "
                    "what it holds before trying again."}}));
  EXPECT_EQ(helper.requestText(R"({"id": 3, "op": "set_value_readback_verdict",
                "text": "e\u0301e\u0301", "read_back_number": 3, "role": "AX Field!"})")["error"],
            "ACTION_FAILED: VALUE_NOT_APPLIED: s1:e1 (AXField) accepted the value, but it reads "
            "back a non-text value instead of the 2 requested: the field limits, reformats or "
            "rejected the input. Take a fresh ax_snapshot to see what it holds before trying "
            "again.");
}

TEST(SelfTestsE2E, RedactParts) {
  Helper helper;
  // pid, layer, alpha, x, y, width, height; front to back. The rectangle is pid 5's
  // window at (0, 0, 100, 100); occluders shrink by 10 points on every side.
  const std::string rect = R"("rect": [5, 0, 0, 100, 100])";
  expectRows(
      helper, "redact_parts",
      {{rect, R"({"area": 10000, "count": 1})"},
       {rect + R"(, "windows": [[5, 0, 1, 0, 0, 100, 100]])", R"({"area": 10000, "count": 1})"},
       // Half covered: the other half, a 10-point strip along the covered edge, and the
       // strips above and below the shrunk occluder.
       {rect + R"(, "windows": [[6, 0, 1, 50, 0, 100, 100], [5, 0, 1, 0, 0, 100, 100]])",
        R"({"area": 6800, "count": 3})"},
       {rect + R"(, "windows": [[6, 0, 1, 10, 10, 80, 80], [5, 0, 1, 0, 0, 100, 100]])",
        R"({"area": 6400, "count": 4})"},
       {rect + R"(, "windows": [[6, 0, 1, -20, -20, 140, 140], [5, 0, 1, 0, 0, 100, 100]])",
        R"({"area": 0, "count": 0})"},
       // Not opaque enough, not on layer 0, or behind: covers nothing.
       {rect + R"(, "windows": [[6, 0, 0.5, 0, 0, 100, 100], [5, 0, 1, 0, 0, 100, 100]])",
        R"({"area": 10000, "count": 1})"},
       {rect + R"(, "windows": [[6, 3, 1, 0, 0, 100, 100], [5, 0, 1, 0, 0, 100, 100]])",
        R"({"area": 10000, "count": 1})"},
       {rect + R"(, "windows": [[5, 0, 1, 0, 0, 100, 100], [6, 0, 1, 0, 0, 100, 100]])",
        R"({"area": 10000, "count": 1})"},
       // Its own window within 4 points counts; 5 points off, the rectangle has none.
       {rect + R"(, "windows": [[6, 0, 1, 0, 0, 100, 100], [5, 0, 1, 4, -4, 104, 96]])",
        R"({"area": 3600, "count": 4})"},
       {rect + R"(, "windows": [[6, 0, 1, 0, 0, 100, 100], [5, 0, 1, 5, 0, 100, 100]])",
        R"({"area": 10000, "count": 1})"},
       // A malformed window is left out; a list holding a string is no list.
       {rect + R"(, "windows": [[6, 0, 1, 0, 0, 100], [5, 0, 1, 0, 0, 100, 100]])",
        R"({"area": 10000, "count": 1})"},
       {rect + R"(, "windows": [[6, 0, 1, 0, 0, 100, 100], [5, 0, 1, 0, 0, 100, 100], "x"])",
        R"({"area": 10000, "count": 1})"}});

  for (const char* bad :
       {"", R"(, "rect": [5, 0, 0, 100])", R"(, "rect": [5, 0, 0, 100, 100, 1])",
        R"(, "rect": [2147483648, 0, 0, 100, 100])", R"(, "rect": [1.5, 0, 0, 100, 100])",
        R"(, "rect": ["5", 0, 0, 100, 100])", R"(, "rect": {"pid": 5})"}) {
    EXPECT_EQ(helper.requestText(std::string(R"({"id": 2, "op": "redact_parts")") + bad + "}"),
              Value::parse(R"({"id": 2, "ok": false, "error_code": "ACTION_FAILED",
                               "error": "ACTION_FAILED: rect"})"))
        << bad;
  }
}

TEST(SelfTestsE2E, SelectFingerprintProbe) {
  // Editor's window holds a table of rows and a list; the Hub runs without a window.
  pilotd::testing::ControlledHelper helper("ax_fill.json", {"--hub-path", "/Apps/Hub.app"},
                                           {{"ORV_DESKTOP_SELFTEST", "1"}});
  ASSERT_TRUE(helper.ready());
  const auto probe = [&helper](const std::string& keys) {
    Value reply =
        helper.request(Value::parse(R"({"op": "select_fingerprint_probe", )" + keys + "}"));
    reply.erase("id");
    return reply;
  };
  const auto answer = [](const std::string& fields) {
    Value reply = Value::parse(fields);
    reply["ok"] = true;
    return reply;
  };
  const char* allKeys = R"(["focus", "kids", "rows", "sel", "title"])";
  // The first row breadth first, fingerprinted against its table; nothing moves by itself.
  EXPECT_EQ(probe(R"("app": "Editor", "target_role": "AXRow")"),
            answer(R"({"samples": 3, "keys": )" + std::string(allKeys) + R"(, "volatile": [],
                       "ax_identity_stable": true, "container_role": "AXTable",
                       "target_role": "AXRow"})"));
  // A text right in the window comes before the list's; its container is the window.
  EXPECT_EQ(probe(R"("app": "Editor", "target_role": "AXStaticText", "samples": 2)"),
            answer(R"({"samples": 2, "keys": )" + std::string(allKeys) + R"(, "volatile": [],
                       "ax_identity_stable": true, "container_role": "AXWindow",
                       "target_role": "AXStaticText"})"));
  // Samples are clamped to 2...5; a number that is no integer takes the default.
  const struct {
    const char* samples;
    int taken;
  } counts[] = {{"0", 2}, {"9", 5}, {"-3", 2}, {"4", 4}, {"\"4\"", 3}, {"2.5", 3}};
  for (const auto& c : counts) {
    EXPECT_EQ(probe(std::string(R"("app": "Editor", "target_role": "AXList", "samples": )") +
                    c.samples)["samples"],
              c.taken)
        << c.samples;
  }
  // Without a role: the app's focused element, and with none the window itself, whose
  // parent is the application.
  const Value window = probe(R"("app": "Editor", "target_role": ["AXRow"])");
  EXPECT_EQ(window["target_role"], "AXWindow");
  EXPECT_EQ(window["container_role"], "AXApplication");
  EXPECT_EQ(window["keys"], Value::parse(R"(["focus", "kids", "rows", "sel"])"));

  const struct {
    const char* keys;
    const char* code;
    const char* error;
  } failures[] = {
      // The window is never the match; the role is named as the snapshot cleans it.
      {R"("app": "Editor", "target_role": "AXWindow")", "ACTION_FAILED",
       "ACTION_FAILED: no AXWindow in the main window"},
      {R"("app": "Editor", "target_role": "AX<Outline>")", "ACTION_FAILED",
       "ACTION_FAILED: no AXOutline in the main window"},
      {R"("app": "Nothing Runs")", "ACTION_FAILED", "ACTION_FAILED: app not running"},
      {R"("app": 7)", "ACTION_FAILED", "ACTION_FAILED: app not running"},
      {R"("target_role": "AXRow")", "ACTION_FAILED", "ACTION_FAILED: app not running"},
      {R"("app": "org.orv.hub")", "APP_DENIED", nullptr},
  };
  for (const auto& f : failures) {
    const Value reply = probe(f.keys);
    EXPECT_EQ(reply["error_code"], f.code) << f.keys;
    if (f.error != nullptr) {
      EXPECT_EQ(reply["error"], f.error) << f.keys;
    }
  }

  // Other's only window closes: the no-window error.
  helper.control({{"cmd", "close_window"}, {"number", 9}});
  const Value closed = probe(R"("app": "Other")");
  EXPECT_EQ(closed["error_code"], "ACTION_FAILED");
  EXPECT_EQ(closed["reason"], "NO_WINDOW");

  // Without the Accessibility grant nothing else is looked at.
  helper.control({{"cmd", "set_grants"}, {"accessibility", false}});
  for (const char* keys : {R"("app": "Editor", "target_role": "AXRow")", R"("app": "Nothing")"}) {
    EXPECT_EQ(probe(keys)["error"], "ACTION_FAILED: Accessibility is not granted") << keys;
  }
}

}  // namespace
