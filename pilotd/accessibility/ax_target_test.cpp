// Element targets over a simulated desktop: the ref road (trimming, missing refs,
// action-line refs refused before any Accessibility call), the order of the target
// checks (app instance, confinement, gone elements, system menus, browser pages, abort),
// the AX error mapping, the result fields, and the deadline of a locked span.
#include "pilotd/accessibility/ax_target.h"

#include <gtest/gtest.h>

#include "pilotd/accessibility/element_ref.h"
#include "pilotd/core/ax_attr.h"
#include "platform/sim/scene.h"
#include "tests/fakes/pilotd/ax_op_desk.h"

namespace pilotd {
namespace {

using orv::desktop::AXElementRef;
using orv::json::Value;
using testing::AXOpDesk;
using testing::refOf;

// `extra` is a copy, so the caller's object stays as it was. The ref is always overwritten, but
// the list of allowed apps is filled in only when the caller gave none, which lets a test pass its
// own narrower list.
Value request(const std::string& ref, Value extra = Value::object()) {
  extra["ref"] = ref;
  if (!extra.contains("allowed_bundle_ids")) extra["allowed_bundle_ids"] = AXOpDesk::allowedApps();
  return extra;
}

// Runs `f` and hands back the HelperError it threw, so one call can be checked for code, text and
// reason. An exception of another type is not caught here and fails the test by itself.
template <typename F>
HelperError failure(F&& f) {
  try {
    f();
  } catch (const HelperError& e) {
    return e;
  }
  // This failure is not fatal: the empty error returned next lets the caller's own comparisons run
  // and show which case did not throw.
  ADD_FAILURE() << "no error";
  return HelperError::failed("");
}

class AXTargetTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so a terminated app, a raised abort flag or an
  // advanced clock never leaks into the next one.
  AXTargetTest() : desk_(orv::test::sceneFile("ax_press.json")) {}

  // The body of the road records the target it was given.
  Value road(const Value& params, bool allowPseudo = false) {
    // The request and its context are read from the same JSON, so a ref and its policy fields
    // travel in one object. A `bodyRan_` that is still false afterwards shows that the refusal
    // came before the operation's own work.
    return withAXTarget(desk_.deps, ElementRequest::fromJSON(params), OpContext(params),
                        allowPseudo, [this](const AXTarget& t) {
                          bodyRan_ = true;
                          return Value{{"ref", t.ref}, {"role", t.role}};
                        });
  }
  HelperError roadFailure(const Value& params, bool allowPseudo = false) {
    return failure([&] { road(params, allowPseudo); });
  }
  // Goes straight to the target check, without the store or the pid lock, for elements that have
  // no ref at hand. With no snapshot instance the comparison against it is skipped, and "x" serves
  // only as the name in error texts.
  AXTarget check(const AXElementRef& el, const Value& params = request("x")) {
    return checkedTarget(desk_.deps, el, "x", std::nullopt, OpContext(params),
                         elementOpDeadline(desk_.clock));
  }
  std::string editorText() { return desk_.snapshot("Editor")["text"]; }
  // The element of a menu-bar path such as {2, 0, 0}: item, menu, menu item.
  AXElementRef menuElement(std::initializer_list<std::size_t> path) {
    // Pid 300 is the editor. The attribute value is a temporary that ends with this statement, so
    // the element ref is copied out of it before the walk down the path.
    AXElementRef el = *axAttr(*desk_.desktop.accessibility.applicationElement(300), "AXMenuBar")
                           ->get<AXElementRef>();
    for (std::size_t i : path) el = axChildren(*el).at(i);
    return el;
  }

  AXOpDesk desk_;
  bool bodyRan_ = false;
};

TEST_F(AXTargetTest, RefsAreTrimmedAndMustBeThere) {
  const std::string save = refOf(editorText(), "AXButton \"Save\"");
  // Two leading spaces and a trailing tab go. The body sees the trimmed ref, because the target
  // carries the trimmed text and not the request's.
  EXPECT_EQ(road(request("  " + save + "\t")), (Value{{"ref", save}, {"role", "AXButton"}}));
  // The good ref above has set the flag; clearing it lets the last expectation cover every refusal
  // that follows.
  bodyRan_ = false;

  // Blank text, a number and an absent field must all give the same answer. The null entry stands
  // for the absent field and is erased from the request below.
  for (const Value& bad : {Value("   \t"), Value(7), Value()}) {
    SCOPED_TRACE(bad.dump());
    Value params = request("");
    params["ref"] = bad;
    if (bad.is_null()) params.erase("ref");
    const HelperError e = roadFailure(params);
    EXPECT_EQ(e.text, "ACTION_FAILED: missing ref");
  }
  // The capital S makes this ref malformed, which is a different answer from a well-formed ref
  // that the store cannot find.
  EXPECT_EQ(roadFailure(request("S1:e1")).text,
            "ACTION_FAILED: bad ref 'S1:e1'; use a ref from your latest ax_snapshot");
  // A line break is not trimmed: the ref is malformed.
  EXPECT_EQ(roadFailure(request(save + "\n")).code, "ACTION_FAILED");
  // Well formed, but no snapshot 99 was taken here, so the answer is stale and not bad.
  EXPECT_EQ(roadFailure(request("s99:e1")).code, "STALE_REF");
  EXPECT_FALSE(bodyRan_);
}

TEST_F(AXTargetTest, ActionRefRefusedBeforeAnyAccessibilityCall) {
  const std::string increment = refOf(editorText(), "AXAction \"increment\"");
  // Every Accessibility call on the editor would now move the clock.
  desk_.sim.world().write(
      [](orv::sim::WorldState& s) { s.app(300)->axLatency = std::chrono::milliseconds(100); });
  const auto before = desk_.clock.now();
  // The leading space shows that the refusal quotes the trimmed ref.
  const HelperError e = roadFailure(request(" " + increment));
  EXPECT_EQ(e.text, "ACTION_FAILED: " + increment +
                        " is an action ref (an AXAction or context menu line); only ax_press "
                        "takes it");
  // A single Accessibility call would have added 100 ms, so an unchanged clock shows that the
  // refusal came before the app was read.
  EXPECT_EQ(desk_.clock.now(), before);
  EXPECT_FALSE(bodyRan_);
  // ax_press takes it, with its pseudo action.
  EXPECT_EQ(road(request(increment), /*allowPseudo=*/true)["role"], "AXIncrementor");
}

TEST_F(AXTargetTest, AnAppInstanceThatHasGoneIsStale) {
  const std::string text = editorText();
  const std::string save = refOf(text, "AXButton \"Save\"");
  // Taken once from the shared error builder: a quit app and a reused pid must give the agent
  // exactly the same text.
  const std::string stale = staleRefError(save).text;

  // The store still resolves the ref after this; it is the look-up of the running app in the
  // target check that refuses it.
  desk_.sim.world().terminate(300);
  HelperError e = roadFailure(request(save));
  EXPECT_EQ(e.code, "STALE_REF");
  EXPECT_EQ(e.text, stale);

  // Another app now holds the pid, with a window just like the old one: the ref still
  // names the quit instance and never reaches the new process.
  desk_.sim.world().write([](orv::sim::WorldState& s) {
    // The scene helpers return an error text, empty on success. A failed ASSERT_EQ leaves only
    // this lambda, not the test around it.
    ASSERT_EQ(orv::sim::addSceneApp(s, Value::parse(R"({"pid": 300, "bundle_id":
              "com.example.new", "name": "New"})")),
              "");
    ASSERT_EQ(orv::sim::addSceneWindow(s, Value::parse(R"({"number": 70, "pid": 300,
              "title": "Draft", "bounds": {"x": 40, "y": 60, "width": 900, "height": 700},
              "children": [{"role": "AXButton", "title": "Save", "actions": ["AXPress"]}]})")),
              "");
  });
  // The pid is 300 again and an app runs under it, so only the comparison of whole process
  // instances can tell the two apart.
  e = roadFailure(request(save));
  EXPECT_EQ(e.text, stale);
  EXPECT_FALSE(bodyRan_);
}

TEST_F(AXTargetTest, ElementOfAnotherSnapshotInstanceOrGoneIsStale) {
  const std::string text = editorText();
  const ResolvedRef save = desk_.store.resolveRef(refOf(text, "AXButton \"Save\""), "");
  const Value params = request("x");
  // Calls the target check directly so that each case can pair an element with a snapshot instance
  // of its choice. The ref "s1:e3" is used only in the error text here.
  const auto stale = [&](const std::optional<orv::desktop::ProcessInstance>& snapshot,
                         const AXElementRef& el) {
    return failure([&] {
      checkedTarget(desk_.deps, el, "s1:e3", snapshot, OpContext(params),
                    elementOpDeadline(desk_.clock));
    });
  };
  // Same pid with another serial, then same serial with another pid: both parts of the instance
  // must match.
  EXPECT_EQ(stale(orv::desktop::ProcessInstance{300, 999}, save.el).code, "STALE_REF");
  EXPECT_EQ(stale(orv::desktop::ProcessInstance{301, save.process.serial}, save.el).code,
            "STALE_REF");
  // No snapshot is given, so that comparison is skipped and another of the checks has to refuse
  // the system-wide element.
  EXPECT_EQ(stale(std::nullopt, desk_.desktop.accessibility.systemWideElement()).code, "STALE_REF");

  // The popover closes: its element answers -25202, read as a stale ref.
  const ResolvedRef popover = desk_.store.resolveRef(refOf(text, "AXPopover"), "");
  // An ASSERT, because a popover that stayed open would leave the next expectation without a gone
  // element to test.
  ASSERT_EQ(popover.el->performAction("AXCancel"), orv::desktop::kAXErrorSuccess);
  // The instance matches and the app still runs, so the earlier checks pass and it is the read of
  // AXRole that finds the element gone.
  EXPECT_EQ(stale(popover.process, popover.el).text, staleRefError("s1:e3").text);
}

TEST_F(AXTargetTest, ConfinementOfTheApp) {
  const std::string save = refOf(editorText(), "AXButton \"Save\"");
  // The editor runs and the ref is good, but the request's own list leaves the editor out. The
  // error names the app that was refused.
  HelperError e = roadFailure(request(save, {{"allowed_bundle_ids", {"com.example.other"}}}));
  EXPECT_EQ(e.code, "APP_NOT_ALLOWED");
  EXPECT_EQ(e.bundleId, "com.example.editor");
  // Built by hand because `request` would add the usual list: a request without a list allows no
  // app.
  EXPECT_EQ(roadFailure(Value{{"ref", save}}).code, "APP_NOT_ALLOWED");

  const AXElementRef hub = desk_.desktop.accessibility.applicationElement(480);
  // A denied app has its own code, so a caller can tell it from an app that is merely not on the
  // request's list.
  EXPECT_EQ(failure([&] { check(hub); }).code, "APP_DENIED");
}

TEST_F(AXTargetTest, SystemMenusAreOffLimits) {
  const std::string text =
      "APP_DENIED: the Apple menu and the app menu (system actions, Services) are off limits to "
      "the agent; ask the user to do this step.";
  // Index 0 of the menu bar is the Apple menu and index 1 the app menu; items inside either get
  // the same text.
  EXPECT_EQ(failure([&] { check(menuElement({0, 0, 0})); }).text, text);
  EXPECT_EQ(failure([&] { check(menuElement({1, 0, 0})); }).text, text);
  // The menu bar item itself is refused too, not just what lies below it.
  EXPECT_EQ(failure([&] { check(menuElement({1})); }).code, "APP_DENIED");
  // Index 2 is the first ordinary menu, which shows that the rule goes by the place in the bar and
  // not by the role of a menu item.
  EXPECT_EQ(check(menuElement({2, 0, 0})).role, "AXMenuItem");
}

// A climb that cannot finish may not let the element pass: it might lie in a system menu.
TEST_F(AXTargetTest, AMenuClimbThatCannotFinishRefuses) {
  const std::string text =
      "ACTION_FAILED: x: the app did not respond while the element was checked; nothing was done";
  const AXElementRef newWindow = menuElement({2, 0, 0});
  // This same item passes in the test above. The deadline is now, and the test is `now >=
  // deadline`, so the time is already up when the climb starts although the clock never moves.
  const HelperError late = failure([&] {
    checkedTarget(desk_.deps, newWindow, "x", std::nullopt, OpContext(request("x")),
                  desk_.clock.now());
  });
  EXPECT_EQ(late.text, text);
  EXPECT_EQ(late.reason, "AX_ACTION_FAILED");

  // Fetched while the app still answers, since finding the element reads the menu bar as well.
  const AXElementRef about = menuElement({0, 0, 0});
  desk_.sim.world().write([](orv::sim::WorldState& s) { s.app(300)->unresponsive = true; });
  EXPECT_EQ(failure([&] { check(newWindow); }).text, text);
  // This item does lie in the Apple menu, but a climb without answers cannot tell, so the reply is
  // "did not respond" and not APP_DENIED.
  EXPECT_EQ(failure([&] { check(about); }).text, text);
}

TEST_F(AXTargetTest, BrowserPages) {
  const std::string link = refOf(desk_.snapshot("Safari")["text"], "AXLink \"More\"");
  // Without a URL policy in the request the page passes, so the refusal below comes from the
  // policy alone.
  EXPECT_EQ(road(request(link))["role"], "AXLink");

  const HelperError blocked =
      roadFailure(request(link, {{"url_policy", {{"policy_blocked_domains", {"example.com"}}}}}));
  EXPECT_EQ(blocked.code, "URL_BLOCKED");
  EXPECT_EQ(blocked.blockedHost, "example.com");

  // An element with no window to judge counts as a page that cannot be read.
  const HelperError unreadable =
      failure([&] { check(desk_.desktop.accessibility.applicationElement(420)); });
  // The application element has no AXWindow. The text names the browser, and the blocked host
  // stays empty because no page was judged.
  EXPECT_EQ(unreadable.code, "URL_UNREADABLE");
  EXPECT_NE(unreadable.text.find("Safari"), std::string::npos) << unreadable.text;
  EXPECT_EQ(unreadable.blockedHost, "");
}

// Browser recognition that aborts the helper while the target is checked.
class AbortWhileChecking final : public BrowserRecognition {
 public:
  explicit AbortWhileChecking(AXOpDesk& desk) : desk_(desk) {}
  [[nodiscard]] bool isBrowserBundleId(std::string_view id) const override {
    return desk_.browsers.isBrowserBundleId(id);
  }
  bool isBrowserLike(const orv::desktop::RunningApp& app, bool reprobe) override {
    // The target check asks this after its process, app and menu checks, and after the abort
    // checks made before and just after taking the lock. Only the abort check at its very end can
    // still notice the flag.
    desk_.abort.setAborted(true);
    return desk_.browsers.isBrowserLike(app, reprobe);
  }
  void ensureBrowserAX(const orv::desktop::RunningApp& app) override {
    desk_.browsers.ensureBrowserAX(app);
  }
  void checkBrowserWindow(const orv::desktop::RunningApp& app, const AXElementRef& window,
                          const PagePolicy& policy) override {
    desk_.browsers.checkBrowserWindow(app, window, policy);
  }
  // The element road does not call these three, so they need no forwarding to the desk.
  void checkBrowserFocused() override {}
  void checkBrowserAt(orv::desktop::Point) override {}
  void checkOmniboxBeforeReturn() override {}

 private:
  AXOpDesk& desk_;
};

TEST_F(AXTargetTest, AbortDuringTheCheck) {
  const std::string save = refOf(editorText(), "AXButton \"Save\"");
  AbortWhileChecking browsers(desk_);
  // Shares everything with the desk except the browser recognition. The store must be the same
  // one, or the ref from the snapshot would not resolve.
  const AXOpDeps deps{desk_.desktop, desk_.rules, desk_.tripwire, browsers,
                      desk_.abort,   desk_.locks, desk_.store};
  const Value params = request(save);
  const HelperError e = failure([&] {
    // The body returns normally, so if the abort went unnoticed `failure` would report that
    // nothing was thrown.
    withAXTarget(deps, ElementRequest::fromJSON(params), OpContext(params), false,
                 [](const AXTarget&) { return Value(); });
  });
  EXPECT_EQ(e.code, "USER_TAKEOVER");
}

TEST(AXCheck, MapsErrors) {
  struct Case {
    orv::desktop::AXError err;
    std::string code;
    std::string text;
    std::string reason;
  };
  // A gone element is the one error without a reason, since it is answered as a stale ref. The
  // value 7 shows that a code with no case of its own still throws and is quoted by number.
  const Case cases[] = {
      {-25204, "ACTION_FAILED", "ACTION_FAILED: press on s2:e5: the app did not respond",
       "AX_ACTION_FAILED"},
      {-25202, "STALE_REF", staleRefError("s2:e5").text, ""},
      {-25200, "ACTION_FAILED", "ACTION_FAILED: press on s2:e5 failed (AXError -25200)",
       "AX_ACTION_FAILED"},
      {-25206, "ACTION_FAILED", "ACTION_FAILED: press on s2:e5 failed (AXError -25206)",
       "AX_ACTION_FAILED"},
      {7, "ACTION_FAILED", "ACTION_FAILED: press on s2:e5 failed (AXError 7)", "AX_ACTION_FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const HelperError e = failure([&] { axCheck(c.err, "press", "s2:e5"); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.reason, c.reason);
  }
  // Zero is success and must pass without a throw.
  EXPECT_NO_THROW(axCheck(0, "press", "s2:e5"));
}

// A window at (100, 100) 400 x 300 with elements partly out, wholly out, touching its
// right edge, without a frame; and one element outside any window.
constexpr const char* kFrames = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}}],
  "apps": [{"pid": 300, "bundle_id": "com.example.editor", "name": "Editor",
            "bundle_path": "/Applications/Editor.app",
            "menu_bar": {"role": "AXMenuBar", "children": [
              {"role": "AXMenuBarItem", "title": "Apple"}, {"role": "AXMenuBarItem", "title": "Editor"},
              {"role": "AXMenuBarItem", "title": "View", "frame": {"x": 50, "y": 0, "width": 40, "height": 22}}]}}],
  "windows": [{"number": 1, "pid": 300, "title": "W", "bounds": {"x": 100, "y": 100, "width": 400, "height": 300},
    "children": [
      {"role": "AXButton", "title": "Half", "frame": {"x": 450, "y": 120, "width": 100, "height": 20}},
      {"role": "AXButton", "title": "Away", "frame": {"x": 600, "y": 120, "width": 100, "height": 20}},
      {"role": "AXButton", "title": "Edge", "frame": {"x": 500, "y": 120, "width": 30, "height": 20}},
      {"role": "AXButton", "title": "Frameless"}]}]
})";

TEST(TargetResult, ReportsWhatLiesInTheWindow) {
  AXOpDesk desk(kFrames);
  // The menu bar is asked for so that the View item, which lies outside any window, gets a ref
  // too.
  const std::string text = desk.snapshot("Editor", {{"include_menubar", true}})["text"];
  const Value window = {{"x", 100.0}, {"y", 100.0}, {"width", 400.0}, {"height", 300.0}};
  struct Case {
    const char* label;
    Value want;
  };
  // The window spans x 100 to 500. Half spans 450 to 550 and keeps 50. Away starts at 600, past
  // the window's end, so it has no bounds. Edge starts at exactly 500, which leaves an empty
  // rectangle of width 0 and not none. View has no window, so its frame is reported whole and
  // `window_bounds` is left out.
  const Case cases[] = {
      {"\"Half\"",
       {{"bundle_id", "com.example.editor"},
        {"bounds", {{"x", 450.0}, {"y", 120.0}, {"width", 50.0}, {"height", 20.0}}},
        {"window_bounds", window}}},
      {"\"Away\"", {{"bundle_id", "com.example.editor"}, {"window_bounds", window}}},
      {"\"Edge\"",
       {{"bundle_id", "com.example.editor"},
        {"bounds", {{"x", 500.0}, {"y", 120.0}, {"width", 0.0}, {"height", 20.0}}},
        {"window_bounds", window}}},
      {"\"Frameless\"", {{"bundle_id", "com.example.editor"}, {"window_bounds", window}}},
      {"AXMenuBarItem \"View\"",
       {{"bundle_id", "com.example.editor"},
        {"bounds", {{"x", 50.0}, {"y", 0.0}, {"width", 40.0}, {"height", 22.0}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Value params = request(refOf(text, c.label));
    // The result is built inside the body because it reads the window again, and those reads
    // belong under the app's pid lock.
    const Value result =
        withAXTarget(desk.deps, ElementRequest::fromJSON(params), OpContext(params), false,
                     [](const AXTarget& t) { return targetResult(t); });
    EXPECT_EQ(result, c.want);
  }
}

TEST(TargetResult, FramesThatAreNotFiniteAreNotReported) {
  AXOpDesk desk(kFrames);
  const std::string text = desk.snapshot("Editor")["text"];
  const Value params = request(refOf(text, "\"Half\""));
  withAXTarget(desk.deps, ElementRequest::fromJSON(params), OpContext(params), false,
               [](const AXTarget& t) {
                 const double inf = std::numeric_limits<double>::infinity();
                 // One bad number is enough to report nothing: position and size are both tested,
                 // here an infinite x and below a NaN width.
                 EXPECT_FALSE(reportedFrame(t, {{inf, 0}, {1, 1}}));
                 EXPECT_FALSE(reportedFrame(t, {{0, 0}, {std::nan(""), 1}}));
                 // A negative size is measured as the rectangle it covers.
                 EXPECT_EQ(reportedFrame(t, {{160, 140}, {-20, -20}}),
                           (orv::desktop::Rect{{140, 120}, {20, 20}}));
                 // `rectJSON` standardises by itself, so a raw frame may be passed: 160 with a
                 // width of -20 becomes x 140 and width 20. It does not clip to a window.
                 EXPECT_EQ(rectJSON({{160, 140}, {-20, -20}}),
                           (Value{{"x", 140.0}, {"y", 120.0}, {"width", 20.0}, {"height", 20.0}}));
                 return Value();
               });
}

TEST_F(AXTargetTest, DeadlineEndsTheSpan) {
  const std::string save = refOf(editorText(), "AXButton \"Save\"");
  const Value params = request(save);
  withAXTarget(desk_.deps, ElementRequest::fromJSON(params), OpContext(params), false,
               [this](const AXTarget& t) {
                 EXPECT_NO_THROW(checkDeadline(desk_.clock, t, "press"));
                 // The deadline was set when the lock was taken, so a full span later the clock
                 // has reached it. Reaching it exactly already counts as too late.
                 desk_.clock.advance(kElementOpDeadline);
                 const HelperError e = failure([&] { checkDeadline(desk_.clock, t, "press"); });
                 // The text and reason are those of an app that did not answer, so a caller
                 // handles a slow app and a silent one alike.
                 EXPECT_EQ(e.text,
                           "ACTION_FAILED: press on " + t.ref + ": the app did not respond");
                 EXPECT_EQ(e.reason, "AX_ACTION_FAILED");
                 return Value();
               });
}

}  // namespace
}  // namespace pilotd
