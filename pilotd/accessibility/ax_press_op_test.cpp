// ax_press over a simulated desktop whose apps react to actions: which action presses,
// substitutes (a single child, a row or cell around), refusals (password fields, window
// controls, nothing to press), pseudo actions (steppers, custom actions, popovers) and
// their staleness, AX failures of the app, and the deadline of the press.
#include "pilotd/accessibility/ax_press_op.h"

#include <gtest/gtest.h>

#include "pilotd/accessibility/element_ref.h"
#include "tests/fakes/pilotd/ax_op_desk.h"

namespace pilotd {
namespace {

using orv::json::Value;
using testing::AXOpDesk;
using testing::refOf;

class AXPressTest : public ::testing::Test {
 protected:
  explicit AXPressTest(std::string_view scene = "") : desk_(sceneText(scene)) {}
  static std::string sceneText(std::string_view scene) {
    return scene.empty() ? orv::test::sceneFile("ax_press.json") : std::string(scene);
  }

  Value press(const std::string& ref, Value params = Value::object()) {
    params["op"] = "ax_press";
    params["ref"] = ref;
    if (!params.contains("allowed_bundle_ids"))
      params["allowed_bundle_ids"] = AXOpDesk::allowedApps();
    return doAXPress(desk_.deps, ElementRequest::fromJSON(params), OpContext(params));
  }
  HelperError pressFailure(const std::string& ref) {
    try {
      const Value reply = press(ref);
      ADD_FAILURE() << "answered " << reply.dump();
    } catch (const HelperError& e) {
      return e;
    }
    return HelperError::failed("");
  }
  std::string text(std::string_view app = "Editor") { return desk_.snapshot(app)["text"]; }
  // The status line of the editor's window as the next snapshot shows it.
  std::string status() {
    const std::string t = text();
    const std::size_t at = t.find("AXStaticText value=");
    return t.substr(at, t.find('\n', at) - at);
  }

  AXOpDesk desk_;
};

TEST_F(AXPressTest, PressesWithThePreferredAction) {
  const std::string t = text();
  const Value reply = press(refOf(t, "AXButton \"Save\""));
  EXPECT_EQ(
      reply,
      (Value{{"bundle_id", "com.example.editor"},
             {"bounds", {{"x", 60.0}, {"y", 130.0}, {"width", 80.0}, {"height", 24.0}}},
             {"window_bounds", {{"x", 40.0}, {"y", 60.0}, {"width", 900.0}, {"height", 700.0}}}}));
  EXPECT_EQ(status(), "AXStaticText value=\"Saved\"");

  EXPECT_FALSE(press(refOf(text(), "AXButton \"Apply\"")).contains("pressed"));
  EXPECT_EQ(status(), "AXStaticText value=\"Applied\"");
}

TEST_F(AXPressTest, Refusals) {
  const std::string t = text();
  const std::string password = refOf(t, "\"Password\"");
  HelperError e = pressFailure(password);
  EXPECT_EQ(e.text, "ACTION_FAILED: " + password +
                        " is a password field; the agent may not interact with it. Ask the user "
                        "to do this step.");
  EXPECT_EQ(e.reason, "");
  EXPECT_EQ(e.bundleId, "com.example.editor");

  const std::string close = refOf(t, "\"close window\"");
  e = pressFailure(close);
  EXPECT_EQ(e.reason, "WINDOW_CONTROL");
  EXPECT_EQ(e.text.rfind("ACTION_FAILED: WINDOW_CONTROL: " + close +
                             " is the window's close button (closing can lose work)",
                         0),
            0U)
      << e.text;
  // Nothing was pressed: the body is still there.
  EXPECT_NE(text().find("AXGroup \"Body\""), std::string::npos);
}

TEST_F(AXPressTest, AppFailures) {
  const std::string t = text();
  const std::string stall = refOf(t, "\"Stall\"");
  HelperError e = pressFailure(stall);
  EXPECT_EQ(e.text, "ACTION_FAILED: press on " + stall + ": the app did not respond");
  EXPECT_EQ(e.reason, "AX_ACTION_FAILED");

  const std::string broken = refOf(t, "\"Broken\"");
  e = pressFailure(broken);
  EXPECT_EQ(e.text, "ACTION_FAILED: press on " + broken + " failed (AXError -25200)");
  EXPECT_EQ(e.reason, "AX_ACTION_FAILED");

  // An app that stops answering altogether: its button is neither said to lack actions
  // nor pressed unchecked.
  const std::string save = refOf(t, "\"Save\"");
  desk_.sim.world().write([](orv::sim::WorldState& s) { s.app(300)->unresponsive = true; });
  e = pressFailure(save);
  EXPECT_EQ(e.text, "ACTION_FAILED: " + save +
                        ": the app did not respond while the element was checked; nothing was "
                        "done");
  EXPECT_EQ(e.reason, "AX_ACTION_FAILED");
}

TEST_F(AXPressTest, PseudoActions) {
  std::string t = text();
  EXPECT_EQ(press(refOf(t, "AXAction \"increment\""))["bundle_id"], "com.example.editor");
  press(refOf(t, "AXAction \"increment\""));
  press(refOf(t, "AXAction \"decrement\""));
  EXPECT_NE(text().find("AXIncrementor \"Size\" value=4"), std::string::npos) << text();

  // A custom action is performed by the full name the app gave it.
  t = text();
  const Value archived = press(refOf(t, "AXAction \"Archive\" custom"));
  EXPECT_FALSE(archived.contains("activated"));
  EXPECT_EQ(status(), "AXStaticText value=\"Archived\"");

  // The popover closes; its close action is then stale.
  const std::string close = refOf(t, "AXAction \"close popover\"");
  press(close);
  EXPECT_EQ(text().find("AXPopover"), std::string::npos);
  EXPECT_EQ(pressFailure(close).code, "STALE_REF");
}

TEST_F(AXPressTest, CustomActionThatBringsItsAppToTheFront) {
  const std::string pin = refOf(text(), "AXAction \"Pin Window\" custom");
  const auto start = desk_.clock.now();
  const Value reply = press(pin);
  EXPECT_EQ(reply["activated"], "com.example.editor");
  EXPECT_EQ(desk_.clock.now() - start, kCustomActionSettle);
  // The result was read before the action.
  EXPECT_EQ(reply["bounds"],
            (Value{{"x", 240.0}, {"y", 210.0}, {"width", 80.0}, {"height", 24.0}}));
}

TEST_F(AXPressTest, PseudoActionsThatAreNoLongerOffered) {
  std::string t = text();
  const std::string increment = refOf(t, "AXAction \"increment\"");
  const std::string archive = refOf(t, "AXAction \"Archive\" custom");
  desk_.sim.world().write([](orv::sim::WorldState& s) {
    for (auto& [id, node] : s.nodes) {
      const auto* title = node.attributes.count("AXTitle")
                              ? node.attributes["AXTitle"].get<std::string>()
                              : nullptr;
      const auto* description = node.attributes.count("AXDescription")
                                    ? node.attributes["AXDescription"].get<std::string>()
                                    : nullptr;
      if (description && *description == "Size") node.actions = {"AXDecrement"};
      if (title && *title == "Note") node.actions = {"AXPress", "Name:Pin Window"};
    }
  });
  EXPECT_EQ(pressFailure(increment).text, staleRefError(increment).text);
  EXPECT_EQ(pressFailure(archive).code, "STALE_REF");

  // An element that turned into a password field meets the password refusal first.
  const std::string decrement = refOf(t, "AXAction \"decrement\"");
  desk_.sim.world().write([](orv::sim::WorldState& s) {
    for (auto& [id, node] : s.nodes)
      if (node.attributes.count("AXDescription") &&
          node.attributes["AXDescription"] == orv::desktop::AXValue{std::string("Size")})
        node.attributes["AXSubrole"] = std::string("AXSecureTextField");
  });
  EXPECT_NE(pressFailure(decrement).text.find("is a password field"), std::string::npos);
}

TEST_F(AXPressTest, PseudoActionOfABrowserElement) {
  const std::string t = text("Safari");
  const ResolvedRef link = desk_.store.resolveRef(refOf(t, "AXLink"), "");
  const std::int64_t epoch = desk_.store.nextSnapshotEpoch();
  AXSnapshotRecord record{epoch, link.process, "", {link.el}, {AXPseudo::custom("Flag")}};
  desk_.store.recordSnapshot(std::move(record), [](const auto&) { return true; });
  const std::string ref = "s" + std::to_string(epoch) + ":e1";
  const HelperError e = pressFailure(ref);
  EXPECT_EQ(e.text, "ACTION_FAILED: " + ref +
                        ": actions on this element aren't available in the background");
  EXPECT_EQ(e.reason, "ACTION_NOT_SUPPORTED");
  EXPECT_EQ(e.bundleId, "com.apple.Safari");
}

// Elements without a press action and what may be pressed for them.
constexpr const char* kFallbacks = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}}],
  "apps": [{"pid": 300, "bundle_id": "com.example.editor", "name": "Editor",
            "bundle_path": "/Applications/Editor.app"}],
  "windows": [{"number": 1, "pid": 300, "title": "W", "bounds": {"x": 0, "y": 0, "width": 800, "height": 800},
    "children": [
      {"role": "AXStaticText", "identifier": "status", "value": "none"},
      {"role": "AXRow", "description": "Row A", "frame": {"x": 10, "y": 10, "width": 300, "height": 30},
       "children": [{"role": "AXButton", "title": "Inner", "actions": ["AXPress"],
                     "frame": {"x": 9, "y": 9, "width": 302, "height": 32},
                     "on_action": {"AXPress": [{"set": {"AXValue": "inner"}, "target": "status"}]}}]},
      {"role": "AXRow", "description": "Row B", "frame": {"x": 10, "y": 50, "width": 300, "height": 30},
       "children": [{"role": "AXLink", "title": "Site", "actions": ["AXPress"],
                     "frame": {"x": 10, "y": 50, "width": 50, "height": 30}}]},
      {"role": "AXRow", "description": "Row C", "frame": {"x": 10, "y": 90, "width": 300, "height": 30},
       "children": [{"role": "AXButton", "title": "Wide", "actions": ["AXPress"],
                     "frame": {"x": 8, "y": 90, "width": 50, "height": 30}}]},
      {"role": "AXCell", "actions": ["AXPress"], "frame": {"x": 10, "y": 130, "width": 300, "height": 30},
       "on_action": {"AXPress": [{"set": {"AXValue": "cell"}, "target": "status"}]},
       "children": [{"role": "AXStaticText", "value": "In cell"}]},
      {"role": "AXRow", "actions": ["AXPress"], "on_action": {"AXPress": [{"set": {"AXValue": "row"}, "target": "status"}]},
       "children": [{"role": "AXGroup", "description": "Wrap", "children": [{"role": "AXStaticText", "value": "Deep"}]}]},
      {"role": "AXScrollArea", "description": "Scroller", "actions": ["AXPress"],
       "children": [{"role": "AXStaticText", "value": "Scrolled"}]},
      {"role": "AXGroup", "description": "Menu Only", "actions": ["AXShowMenu"]},
      {"role": "AXRow", "description": "Row D", "frame": {"x": 10, "y": 170, "width": 300, "height": 30},
       "children": [{"role": "AXTextField", "subrole": "AXSecureTextField", "title": "PIN", "actions": ["AXPress"],
                     "frame": {"x": 10, "y": 170, "width": 300, "height": 30}}]},
      {"role": "AXRow", "description": "Row E", "frame": {"x": 10, "y": 210, "width": 300, "height": 30},
       "children": [{"role": "AXButton", "title": "Fickle", "actions": ["AXPress"],
                     "actions_after_reads": {"reads": 2, "actions": []},
                     "frame": {"x": 10, "y": 210, "width": 300, "height": 30}}]}
    ]}]
})";

class AXPressFallbackTest : public AXPressTest {
 protected:
  AXPressFallbackTest() : AXPressTest(kFallbacks) {}
};

TEST_F(AXPressFallbackTest, Substitutes) {
  const std::string t = text();
  struct Case {
    const char* label;
    std::string via;
    std::string role;
    std::string status;
  };
  const Case cases[] = {
      {"AXRow \"Row A\"", "child", "AXButton", "inner"},
      {"\"In cell\"", "parent", "AXCell", "cell"},
      {"\"Deep\"", "parent", "AXRow", "row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Value reply = press(refOf(t, c.label));
    EXPECT_EQ(reply["pressed"], (Value{{"via", c.via}, {"role", c.role}}));
    EXPECT_EQ(status(), "AXStaticText value=\"" + c.status + "\"");
  }
}

TEST_F(AXPressFallbackTest, NothingToPress) {
  const std::string t = text();
  const std::string tail =
      ", and no row, cell or single child around it can be pressed (common in Catalyst/iOS-style "
      "lists).";
  struct Case {
    const char* label;
    std::string says;
  };
  const Case cases[] = {
      {"\"Row B\"", "(AXRow) can't be pressed: it has no accessibility actions" + tail},
      {"\"Row C\"", "(AXRow) can't be pressed: it has no accessibility actions" + tail},
      {"\"Scrolled\"", "(AXStaticText) can't be pressed: it has no accessibility actions" + tail},
      {"\"Menu Only\"", "(AXGroup) can't be pressed: it has only AXShowMenu" + tail +
                            " Its menu (AXShowMenu) is never opened in the background"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string ref = refOf(t, c.label);
    const HelperError e = pressFailure(ref);
    EXPECT_EQ(e.reason, "ACTION_NOT_SUPPORTED");
    EXPECT_EQ(e.text.rfind("ACTION_FAILED: " + ref + " " + c.says, 0), 0U) << e.text;
  }
  EXPECT_EQ(status(), "AXStaticText value=\"none\"");
}

// Row E's button drops its press action after its second read (the snapshot reads it
// once, the search for a substitute once).
TEST_F(AXPressFallbackTest, SubstitutesAreCheckedToo) {
  const std::string t = text();
  const std::string pin = refOf(t, "\"Row D\"");
  HelperError e = pressFailure(pin);
  EXPECT_EQ(e.text, "ACTION_FAILED: " + pin +
                        ": the element that would be pressed is a password field; ask the user "
                        "to do this step.");
  EXPECT_EQ(e.reason, "SECURE_FIELD_REFUSED");

  const std::string fickle = refOf(t, "\"Row E\"");
  e = pressFailure(fickle);
  EXPECT_EQ(e.text,
            "ACTION_FAILED: " + fickle + " (AXRow) can't be pressed: its child lost its action");
  EXPECT_EQ(e.reason, "ACTION_NOT_SUPPORTED");
}

// A button nine levels deep in an app that, once snapshotted, answers every call after
// 400 ms: the checks of the element alone outlast the press's deadline.
TEST(AXPressDeadline, SlowChecksPressNothing) {
  std::string kids = R"({"role": "AXButton", "title": "Go", "actions": ["AXPress"],
      "on_action": {"AXPress": [{"set": {"AXTitle": "Gone"}}]}})";
  for (int level = 0; level < 8; ++level)
    kids = R"({"role": "AXGroup", "children": [)" + kids + "]}";
  AXOpDesk desk(
      R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}}],
    "apps": [{"pid": 300, "bundle_id": "com.example.editor", "name": "Editor",
            "bundle_path": "/Applications/Editor.app"}],
    "windows": [{"number": 1, "pid": 300, "title": "W", "bounds": {"x": 0, "y": 0, "width": 800, "height": 800},
      "children": [)" +
      kids + "]}]}");
  const std::string go = refOf(desk.snapshot("Editor")["text"], "\"Go\"");
  desk.sim.world().write(
      [](orv::sim::WorldState& s) { s.app(300)->axLatency = std::chrono::milliseconds(400); });
  Value params = {{"ref", go}, {"allowed_bundle_ids", AXOpDesk::allowedApps()}};
  try {
    doAXPress(desk.deps, ElementRequest::fromJSON(params), OpContext(params));
    ADD_FAILURE() << "pressed";
  } catch (const HelperError& e) {
    EXPECT_EQ(e.text, "ACTION_FAILED: " + go +
                          ": the app did not respond while the element was checked; nothing "
                          "was done");
  }
  desk.sim.world().write([](orv::sim::WorldState& s) { s.app(300)->axLatency = {}; });
  EXPECT_NE(desk.snapshot("Editor")["text"].get<std::string>().find("\"Go\""), std::string::npos);
}

}  // namespace
}  // namespace pilotd
