// ax_press through the real pilotd binary on a simulated scene whose apps react to
// actions, steered over the desktop's control channel: a press and its effect in the
// next snapshot, the password and window-control refusals, refs that went stale (an
// older snapshot pushed out, the app quit, its pid reused by another app), and an app
// that stops answering.
#include <gtest/gtest.h>

#include <string>

#include "tests/fakes/pilotd/controlled_helper.h"
#include "tests/fakes/pilotd/snapshot_refs.h"

namespace {

using orv::json::Value;
using pilotd::testing::ControlledHelper;
using pilotd::testing::refOf;

const Value kAllowed = {"com.example.editor", "com.example.other", "com.example.new"};

class AXPressE2E : public ::testing::Test {
 protected:
  AXPressE2E() : helper_("ax_press.json") { EXPECT_TRUE(helper_.ready()); }

  std::string snapshot(const std::string& app, const Value& actor = Value()) {
    Value request = {{"op", "ax_snapshot"}, {"app", app}, {"allowed_bundle_ids", kAllowed}};
    if (!actor.is_null()) request["actor"] = actor;
    const Value reply = helper_.request(request);
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    return reply.value("text", "");
  }
  Value press(const std::string& ref, const Value& actor = Value()) {
    Value request = {{"op", "ax_press"}, {"ref", ref}, {"allowed_bundle_ids", kAllowed}};
    if (!actor.is_null()) request["actor"] = actor;
    Value reply = helper_.request(request);
    reply.erase("id");  // the helper matched it
    return reply;
  }
  Value staleReply(const std::string& ref) {
    return {{"ok", false},
            {"error_code", "STALE_REF"},
            {"error", "STALE_REF: " + ref +
                          " is not from one of the latest snapshots of its app (or the element is "
                          "gone); take a new ax_snapshot and use its refs."}};
  }

  ControlledHelper helper_;
};

TEST_F(AXPressE2E, PressShowsItsEffectInTheNextSnapshot) {
  std::string text = snapshot("Editor");
  EXPECT_NE(text.find("AXStaticText value=\"Unsaved\""), std::string::npos) << text;
  const Value reply = press(refOf(text, "AXButton \"Save\""));
  EXPECT_EQ(
      reply,
      (Value{{"ok", true},
             {"bundle_id", "com.example.editor"},
             {"bounds", {{"x", 60.0}, {"y", 130.0}, {"width", 80.0}, {"height", 24.0}}},
             {"window_bounds", {{"x", 40.0}, {"y", 60.0}, {"width", 900.0}, {"height", 700.0}}}}));
  text = snapshot("Editor");
  EXPECT_NE(text.find("AXStaticText value=\"Saved\""), std::string::npos) << text;

  // A button that opens a sheet: the sheet is in the next snapshot.
  EXPECT_EQ(press(refOf(text, "AXButton \"Export\"")).value("ok", false), true);
  text = snapshot("Editor");
  EXPECT_NE(text.find("AXSheet \"Export\""), std::string::npos) << text;
  EXPECT_NE(text.find("AXButton \"Cancel\""), std::string::npos) << text;
}

TEST_F(AXPressE2E, PasswordFieldAndCloseButtonAreRefused) {
  const std::string text = snapshot("Editor");
  const std::string password = refOf(text, "\"Password\"");
  EXPECT_EQ(press(password),
            (Value{{"ok", false},
                   {"error_code", "ACTION_FAILED"},
                   {"error", "ACTION_FAILED: " + password +
                                 " is a password field; the agent may not interact with it. Ask "
                                 "the user to do this step."},
                   {"bundle_id", "com.example.editor"}}));
  const std::string close = refOf(text, "\"close window\"");
  EXPECT_EQ(press(close),
            (Value{{"ok", false},
                   {"error_code", "ACTION_FAILED"},
                   {"error", "ACTION_FAILED: WINDOW_CONTROL: " + close +
                                 " is the window's close button (closing can lose work); window "
                                 "controls are off limits in the background. Use the app's own "
                                 "buttons or menu items instead."},
                   {"reason", "WINDOW_CONTROL"},
                   {"bundle_id", "com.example.editor"}}));
  // The close button's own action never ran: the window's body is still there.
  EXPECT_NE(snapshot("Editor").find("AXGroup \"Body\""), std::string::npos);
}

TEST_F(AXPressE2E, RefOfASnapshotPushedOutIsStale) {
  const Value actor = {{"id", "agent-7"}};
  const std::string first = refOf(snapshot("Editor", actor), "AXButton \"Save\"");
  const std::string second = refOf(snapshot("Editor", actor), "AXButton \"Apply\"");
  for (int i = 0; i < 3; ++i) snapshot("Editor", actor);
  EXPECT_EQ(press(first, actor), staleReply(first));
  EXPECT_EQ(press(second, actor).value("ok", false), true);
  // Another actor's ref never resolves for this one.
  EXPECT_EQ(press(second).value("error_code", ""), "STALE_REF");
}

TEST_F(AXPressE2E, RefOfAnAppThatQuitOrWhosePidWasReusedIsStale) {
  const std::string text = snapshot("Editor");
  const std::string save = refOf(text, "AXButton \"Save\"");
  ASSERT_EQ(helper_.control({{"cmd", "quit_app"}, {"bundle_id", "com.example.editor"}})
                .value("ok", false),
            true);
  EXPECT_EQ(press(save), staleReply(save));

  // A new app starts on the quit app's pid, with a window just like the old one.
  const Value launched =
      helper_.control({{"cmd", "launch_app"},
                       {"app",
                        {{"pid", 300},
                         {"bundle_id", "com.example.new"},
                         {"name", "New"},
                         {"bundle_path", "/Applications/New.app"}}},
                       {"windows", Value::parse(R"([{"number": 70, "title": "Draft",
          "bounds": {"x": 40, "y": 60, "width": 900, "height": 700},
          "children": [{"role": "AXStaticText", "identifier": "status", "value": "Untouched"},
                       {"role": "AXButton", "title": "Save", "actions": ["AXPress"],
                        "on_action": {"AXPress": [{"set": {"AXValue": "Pressed"}, "target": "status"}]}}]}])")}});
  ASSERT_EQ(launched.value("ok", false), true) << launched.dump();
  ASSERT_EQ(launched["pid"], 300);
  for (const std::string& ref : {save, refOf(text, "AXAction \"increment\"")}) {
    SCOPED_TRACE(ref);
    EXPECT_EQ(press(ref), staleReply(ref));
  }
  EXPECT_NE(snapshot("New").find("AXStaticText value=\"Untouched\""), std::string::npos);
}

TEST_F(AXPressE2E, AppThatStopsAnswering) {
  const std::string stall = refOf(snapshot("Editor"), "\"Stall\"");
  EXPECT_EQ(press(stall),
            (Value{{"ok", false},
                   {"error_code", "ACTION_FAILED"},
                   {"error", "ACTION_FAILED: press on " + stall + ": the app did not respond"},
                   {"reason", "AX_ACTION_FAILED"},
                   {"bundle_id", "com.example.editor"}}));
}

}  // namespace
