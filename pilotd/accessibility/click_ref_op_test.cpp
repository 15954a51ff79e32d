// click_ref over a simulated desktop: the focus of a background app and the click at
// the element's centre, the refusals that post nothing (a covered centre, no frame, a
// window control, a password field, an action-line ref, no allowed apps), and refs whose
// app instance has gone, before the focus or while the app was being focused.
#include "pilotd/accessibility/click_ref_op.h"

#include <gtest/gtest.h>

#include <memory>

#include "pilotd/accessibility/element_ref.h"
#include "pilotd/confinement/focus_app.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/scene.h"
#include "tests/fakes/pilotd/ax_op_desk.h"

namespace pilotd {
namespace {

using orv::json::Value;
using testing::AXOpDesk;
using testing::refOf;

struct Outcome {
  std::string code;
  std::string text;
  std::string reason;
  std::string bundleId;
  Value result;
};

class ClickRefTest : public ::testing::Test {
 protected:
  ClickRefTest() : desk_(orv::test::sceneFile("ax_press.json")) {
    // The pointer ops judge pages with the desk's browser recognition.
    context_.browsers = std::shared_ptr<BrowserRecognition>(&desk_.browsers, [](auto*) {});
    pointer_ = std::make_unique<PointerEnv>(context_, std::make_shared<InputGate>(context_));
  }

  // The op as the dispatcher runs it, with `allowed` as the request's allowed apps; a
  // request that names none (null) leaves the pointer ops unconfined.
  Outcome clickRef(const std::string& ref, const Value& allowed = AXOpDesk::allowedApps()) {
    Value params = {{"op", "click_ref"}, {"ref", ref}};
    if (!allowed.is_null()) params["allowed_bundle_ids"] = allowed;
    const ClickRefEnv env{desk_.deps, *pointer_, [this](const AppRequest& request) {
                            ++focusCalls_;
                            Value reply =
                                doFocusApp(desk_.rules, context_.abortState, tripwire_, request);
                            if (duringFocus_) duringFocus_();
                            return reply;
                          }};
    try {
      return {"", "", "", "", doClickRef(env, ElementRequest::fromJSON(params), OpContext(params))};
    } catch (const HelperError& e) {
      return {e.code, e.text, e.reason, e.bundleId, Value()};
    }
  }

  std::string editorText() { return desk_.snapshot("Editor")["text"]; }
  Value control(const Value& command) {
    return orv::sim::handleControlLine(desk_.sim.world(), orv::json::dump(command));
  }
  Value posted() { return control({{"cmd", "posted_events"}})["events"]; }
  std::optional<std::string> frontBundleId() {
    const auto front = desk_.rules.frontmostApp();
    return front ? front->bundleId : std::nullopt;
  }

  AXOpDesk desk_;
  HelperContext context_{desk_.desktop, desk_.hub};
  // focus_app notes its activations in the desk's own tripwire.
  std::shared_ptr<ActivationTripwire> tripwire_{std::shared_ptr<void>(), &desk_.tripwire};
  std::unique_ptr<PointerEnv> pointer_;
  int focusCalls_ = 0;
  std::function<void()> duringFocus_;
};

TEST_F(ClickRefTest, FocusesABackgroundAppThenClicksTheCentre) {
  const std::string save = refOf(editorText(), "AXButton \"Save\"");
  ASSERT_EQ(frontBundleId(), "com.example.other");
  const Outcome out = clickRef(save);
  ASSERT_EQ(out.code, "") << out.text;
  EXPECT_EQ(
      out.result,
      (Value{{"bundle_id", "com.example.editor"},
             {"bounds", {{"x", 60.0}, {"y", 130.0}, {"width", 80.0}, {"height", 24.0}}},
             {"window_bounds", {{"x", 40.0}, {"y", 60.0}, {"width", 900.0}, {"height", 700.0}}},
             {"clicked", {{"x", 100.0}, {"y", 142.0}}}}));
  EXPECT_EQ(focusCalls_, 1);
  EXPECT_EQ(frontBundleId(), "com.example.editor");
  const Value events = posted();
  ASSERT_EQ(events.size(), 3U) << events.dump();
  for (const Value& e : events) {
    EXPECT_EQ(e["x"], 100.0);
    EXPECT_EQ(e["y"], 142.0);
  }

  // With the app in front already, nothing is focused again.
  EXPECT_EQ(clickRef(save).code, "");
  EXPECT_EQ(focusCalls_, 1);
}

// The click at the centre is confined by the request's own allowed apps, as a click op
// with them would be: an app the request does not allow that comes to the front after
// the press stops the op; with it allowed the op succeeds.
TEST_F(ClickRefTest, TheClickIsConfinedToTheRequestsAllowedApps) {
  const std::string save = refOf(editorText(), "AXButton \"Save\"");
  for (const bool otherAllowed : {false, true}) {
    SCOPED_TRACE(otherAllowed);
    // The move, the press and the release, then Other comes to the front.
    ASSERT_EQ(control({{"cmd", "after_events"},
                       {"after_events", 3},
                       {"commands", {{{"cmd", "set_front"}, {"pid", 301}}}}})
                  .value("ok", false),
              true);
    const Value allowed = otherAllowed ? Value::array({"com.example.editor", "com.example.other"})
                                       : Value::array({"com.example.editor"});
    const Outcome out = clickRef(save, allowed);
    EXPECT_EQ(out.code, otherAllowed ? "" : "APP_NOT_ALLOWED") << out.text;
    EXPECT_EQ(posted().size(), 3U);
    control({{"cmd", "clear_posted_events"}});
  }
}

TEST_F(ClickRefTest, RefusalsPostNothing) {
  const std::string text = editorText();
  struct Case {
    std::string label;
    bool namesAllowedApps;
    std::string code;
    std::string text;
    std::string reason;
    bool focuses;
  };
  // In this order: the first three refuse before the focus, so the app is still in the
  // background for the covered button, which focuses it; the thin one finds it in front.
  const Case cases[] = {
      {"\"close window\"", true, "ACTION_FAILED",
       "ACTION_FAILED: WINDOW_CONTROL: <ref> is the window's close button (closing can lose "
       "work); window controls are off limits in the background. Use the app's own buttons or "
       "menu items instead.",
       "WINDOW_CONTROL", false},
      {"\"Password\"", true, "ACTION_FAILED",
       "ACTION_FAILED: <ref> is a password field; ask the user to do this step.",
       "SECURE_FIELD_REFUSED", false},
      // A plain click would be unconfined; the element check allows nothing.
      {"AXButton \"Save\"", false, "APP_NOT_ALLOWED", "", "", false},
      {"AXButton \"Covered\"", true, "TARGET_CHANGED",
       "TARGET_CHANGED: the center of <ref> isn't Editor's (another window covers it); nothing "
       "was clicked",
       "", true},
      {"AXButton \"Thin\"", true, "ACTION_FAILED",
       "ACTION_FAILED: <ref> (AXButton) has no frame on screen to click", "ACTION_NOT_SUPPORTED",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    focusCalls_ = 0;
    const std::string ref = refOf(text, c.label);
    const Outcome out = clickRef(ref, c.namesAllowedApps ? AXOpDesk::allowedApps() : Value());
    EXPECT_EQ(out.code, c.code);
    if (!c.text.empty()) {
      std::string want = c.text;
      want.replace(want.find("<ref>"), 5, ref);
      EXPECT_EQ(out.text, want);
    }
    EXPECT_EQ(out.reason, c.reason);
    EXPECT_EQ(out.bundleId, "com.example.editor");
    EXPECT_EQ(focusCalls_, c.focuses ? 1 : 0);
    EXPECT_EQ(posted(), Value::array());
    EXPECT_EQ(frontBundleId(), c.focuses || c.label == "AXButton \"Thin\""
                                   ? "com.example.editor"
                                   : "com.example.other");
  }
}

TEST_F(ClickRefTest, AnActionRefIsNotAnElementsRef) {
  const std::string increment = refOf(editorText(), "AXAction \"increment\"");
  const Outcome out = clickRef(increment);
  EXPECT_EQ(out.text, "ACTION_FAILED: " + increment +
                          " is an action ref (an AXAction line); click_ref takes an element's ref");
  EXPECT_EQ(focusCalls_, 0);
}

// A new app on the quit app's pid, with a button where Save was.
const char* const kNewApp = R"({"pid": 300, "bundle_id": "com.example.new", "name": "New",
                                "bundle_path": "/Applications/New.app"})";
const char* const kNewWindow = R"({"number": 70, "pid": 300, "title": "Draft",
    "bounds": {"x": 40, "y": 60, "width": 900, "height": 700},
    "children": [{"role": "AXButton", "title": "Save", "actions": ["AXPress"],
                  "frame": {"x": 60, "y": 130, "width": 80, "height": 24}}]})";

void replaceEditor(orv::sim::World& world) {
  world.terminate(300);
  world.write([](orv::sim::WorldState& s) {
    ASSERT_EQ(orv::sim::addSceneApp(s, Value::parse(kNewApp)), "");
    ASSERT_EQ(orv::sim::addSceneWindow(s, Value::parse(kNewWindow)), "");
  });
  world.activate(300);
}

TEST_F(ClickRefTest, AnAppInstanceThatHasGoneIsStale) {
  const std::string save = refOf(editorText(), "AXButton \"Save\"");
  replaceEditor(desk_.sim.world());
  const Outcome out = clickRef(save);
  EXPECT_EQ(out.code, "STALE_REF");
  EXPECT_EQ(out.text, staleRefError(save).text);
  EXPECT_EQ(focusCalls_, 0);
  EXPECT_EQ(posted(), Value::array());
}

// The app is replaced while it is being focused: the second check, not the first,
// finds the ref stale, and the new process at the element's old centre is not clicked.
TEST_F(ClickRefTest, AnAppReplacedWhileFocusedIsNotClicked) {
  const std::string save = refOf(editorText(), "AXButton \"Save\"");
  duringFocus_ = [this] { replaceEditor(desk_.sim.world()); };
  const Outcome out = clickRef(save);
  EXPECT_EQ(out.code, "STALE_REF");
  EXPECT_EQ(focusCalls_, 1);
  EXPECT_EQ(posted(), Value::array());
}

}  // namespace
}  // namespace pilotd
