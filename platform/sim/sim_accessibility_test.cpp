// The simulated Accessibility trees: reads, writes, actions, hit testing, and the
// error numbers a real app would give (gone, not answering, no grant).
#include "platform/sim/sim_accessibility.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/sim_fixture.h"

namespace orv::sim {
namespace {

using namespace desktop;

// Two apps: a text editor in front with a focused text area, and a second app behind.
constexpr const char* kScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}}],
  "apps": [
    {"pid": 10, "bundle_id": "com.example.editor", "name": "Editor"},
    {"pid": 20, "bundle_id": "com.example.other", "name": "Other"}
  ],
  "windows": [
    {"number": 1, "pid": 10, "title": "Doc", "bounds": {"x": 100, "y": 100, "width": 400, "height": 300},
     "children": [
       {"role": "AXTextArea", "value": "hello", "focused": true, "settable": ["AXValue"],
        "frame": {"x": 100, "y": 130, "width": 400, "height": 270},
        "children": [{"role": "AXButton", "title": "Inner", "actions": ["AXPress"],
                      "frame": {"x": 110, "y": 140, "width": 50, "height": 20}}]},
       {"role": "AXButton", "title": "Broken", "errors": {"AXTitle": -25204}}
     ]},
    {"number": 2, "pid": 20, "title": "Back", "bounds": {"x": 0, "y": 0, "width": 900, "height": 700}}
  ],
  "front": 10
})";

// Builds a fresh world from kScene for each test, with helpers that walk the tree through the
// public attribute calls.
class SimAccessibilityTest : public ::testing::Test {
 protected:
  SimAccessibilityTest() : fixture_(kScene), ax_(sim_.desktop().accessibility) {}

  // Null when the read fails or the value is not an element, so a test that goes on to use the
  // result should assert on it first.
  AXElementRef element(const AXElementRef& from, std::string_view attribute) {
    AXRead r = from->attribute(attribute);
    const AXElementRef* e = r.value.get<AXElementRef>();
    return r.ok() && e ? *e : nullptr;
  }
  // Null when there is no children array or the index is past its end.
  AXElementRef child(const AXElementRef& parent, std::size_t index) {
    AXRead r = parent->attribute("AXChildren");
    const auto* kids = r.value.get<AXValue::Array>();
    if (!kids || index >= kids->size()) return nullptr;
    return *(*kids)[index].get<AXElementRef>();
  }
  // Dereferences without checks, so it needs a live element whose AXRole is a string.
  std::string role(const AXElementRef& e) {
    return *e->attribute("AXRole").value.get<std::string>();
  }

  // The order of these members matters: clock_ and sim_ refer into fixture_, and ax_ is set from
  // sim_, so each must be declared after what it depends on.
  test::SimFixture fixture_;
  test::FakeClock& clock_ = fixture_.clock;
  SimDesktop& sim_ = fixture_.sim;
  Accessibility& ax_;
};

TEST_F(SimAccessibilityTest, TreeReads) {
  AXElementRef app = ax_.applicationElement(10);
  EXPECT_EQ(role(app), "AXApplication");
  EXPECT_EQ(app->pid(), 10);
  AXElementRef window = element(app, "AXFocusedWindow");
  ASSERT_TRUE(window);
  EXPECT_EQ(*window->attribute("AXTitle").value.get<std::string>(), "Doc");
  EXPECT_EQ(*window->attribute("AXPosition").value.get<Point>(), (Point{100, 100}));
  // Compared with AXElementRefEqual because each read makes a new object, so the pointers differ
  // even for the same window.
  EXPECT_TRUE(AXElementRefEqual{}(element(app, "AXMainWindow"), window));
  AXElementRef text = child(window, 0);
  EXPECT_EQ(role(text), "AXTextArea");
  EXPECT_TRUE(AXElementRefEqual{}(element(text, "AXParent"), window));
  // The inner button sits two levels below the window, so this covers the climb past the text
  // area.
  EXPECT_TRUE(AXElementRefEqual{}(element(child(text, 0), "AXWindow"), window));
  EXPECT_TRUE(AXElementRefEqual{}(element(app, "AXFocusedUIElement"), text));
  // The scene has no menu bar, so the attribute is known but empty. The made-up name on the next
  // line is not known at all and gets a different error.
  EXPECT_EQ(app->attribute("AXMenuBar").error, kAXErrorNoValue);
  EXPECT_EQ(text->attribute("AXNoSuchThing").error, kAXErrorAttributeUnsupported);

  AXElementRef system = ax_.systemWideElement();
  EXPECT_EQ(system->pid(), 0);
  EXPECT_TRUE(AXElementRefEqual{}(element(system, "AXFocusedApplication"), app));
}

TEST_F(SimAccessibilityTest, BatchedReadHasAnErrorPerSlot) {
  // The second child of the window is the button with an error set on AXTitle. It also has a
  // title, which shows that the error wins over the stored value.
  AXElementRef broken = child(element(ax_.applicationElement(10), "AXFocusedWindow"), 1);
  const std::vector<std::string> names = {"AXRole", "AXTitle", "AXValue"};
  auto r = broken->attributes(names);
  // The batch succeeds as a whole although two of its three slots fail. AXValue is unsupported
  // because the scene gives this button no value.
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value.size(), 3U);
  EXPECT_EQ(*r.value[0].value.get<std::string>(), "AXButton");
  EXPECT_EQ(r.value[1].error, kAXErrorCannotComplete);
  EXPECT_EQ(r.value[2].error, kAXErrorAttributeUnsupported);
}

TEST_F(SimAccessibilityTest, WritesAndActions) {
  AXElementRef window = element(ax_.applicationElement(10), "AXFocusedWindow");
  AXElementRef text = child(window, 0);
  EXPECT_TRUE(text->isSettable("AXValue").value);
  EXPECT_FALSE(text->isSettable("AXRole").value);
  EXPECT_EQ(text->setAttribute("AXValue", std::string("changed")), kAXErrorSuccess);
  EXPECT_EQ(*text->attribute("AXValue").value.get<std::string>(), "changed");
  // The stored value is text, so a boolean is refused even though the attribute is settable.
  EXPECT_EQ(text->setAttribute("AXValue", true), kAXErrorIllegalArgument);
  // AXRole exists but is not settable, which is an illegal argument. The unknown name on the next
  // line is unsupported instead.
  EXPECT_EQ(text->setAttribute("AXRole", std::string("AXButton")), kAXErrorIllegalArgument);
  EXPECT_EQ(text->setAttribute("AXNoSuchThing", std::string("x")), kAXErrorAttributeUnsupported);

  // Moving a window through Accessibility moves it in the window server's list.
  EXPECT_EQ(window->setAttribute("AXPosition", Point{50, 60}), kAXErrorSuccess);
  // Read back through the window list rather than the element, to show that both look at the same
  // window bounds.
  auto list = sim_.desktop().windows.copyWindowInfo(kWindowListOptionIncludingWindow, 1);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1U);
  EXPECT_EQ(list->front().bounds->origin, (Point{50, 60}));

  AXElementRef inner = child(text, 0);
  EXPECT_EQ(inner->actionNames().value, std::vector<std::string>{"AXPress"});
  EXPECT_EQ(inner->performAction("AXPress"), kAXErrorSuccess);
  // Refused because the scene lists only AXPress for this button.
  EXPECT_EQ(inner->performAction("AXShowMenu"), kAXErrorActionUnsupported);
}

TEST_F(SimAccessibilityTest, HitTestingFindsTheDeepestElementOfTheTopWindow) {
  struct Case {
    Point at;
    std::string role;  // "" when nothing is there
  };
  // The editor window covers x 100 to 500 and y 100 to 400, and its text area starts at y 130, so
  // (105, 105) meets only the window. (800, 600) is outside the editor but within the 900 by 700
  // window behind. (950, 750) is on the 1000 by 800 display yet outside both windows.
  const Case cases[] = {
      {{120, 145}, "AXButton"},    // the inner button inside the text area
      {{300, 300}, "AXTextArea"},  // the text area outside its button
      {{105, 105}, "AXWindow"},    // the editor window's title bar
      {{800, 600}, "AXWindow"},    // the other app's window behind
      {{950, 750}, ""},            // no window at all
  };
  AXElementRef system = ax_.systemWideElement();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.at.x) + "," + std::to_string(c.at.y));
    auto hit = system->elementAtPosition(static_cast<float>(c.at.x), static_cast<float>(c.at.y));
    // An empty role marks a point where no element is expected, which must be an error and not
    // success with a null element.
    if (c.role.empty()) {
      EXPECT_EQ(hit.error, kAXErrorNoValue);
    } else {
      ASSERT_TRUE(hit.ok());
      EXPECT_EQ(role(hit.value), c.role);
    }
  }
  // An application element only finds its own app's elements.
  EXPECT_EQ(ax_.applicationElement(20)->elementAtPosition(120, 145).value->pid(), 20);
}

TEST_F(SimAccessibilityTest, ElementsAreBoundToTheirProcessInstance) {
  AXElementRef app = ax_.applicationElement(10);
  AXElementRef window = element(app, "AXFocusedWindow");
  // Both handles were taken while the process was running, so the checks below show them going
  // dead.
  ASSERT_TRUE(sim_.world().terminate(10));
  EXPECT_EQ(window->attribute("AXTitle").error, kAXErrorInvalidUIElement);
  EXPECT_EQ(app->attribute("AXRole").error, kAXErrorInvalidUIElement);
  // Asking for the element of a pid without a process still gives a usable handle, and the failure
  // shows only when it is read.
  EXPECT_EQ(ax_.applicationElement(10)->attribute("AXRole").error, kAXErrorInvalidUIElement);

  // A new process gets the same pid: the old handles stay dead, new ones work.
  sim_.world().write([](WorldState& s) {
    SimApp reborn;
    // The pid is the old one and the serial is new. That difference alone separates the two
    // processes.
    reborn.info.instance = {10, s.nextSerial++};
    reborn.root = s.nextNode++;
    AXNode root;
    // The owner must be set, since an element's process is taken from its node. AXRole must be
    // stored too, because read() does not compute it for an application.
    root.owner = reborn.info.instance;
    root.attributes["AXRole"] = std::string("AXApplication");
    s.nodes.emplace(reborn.root, root);
    s.apps.push_back(reborn);
  });
  AXElementRef fresh = ax_.applicationElement(10);
  EXPECT_TRUE(fresh->attribute("AXRole").ok());
  EXPECT_EQ(app->attribute("AXRole").error, kAXErrorInvalidUIElement);
  // The two handles share pid 10 but not the serial, so neither their processes nor the elements
  // compare equal.
  EXPECT_NE(fresh->process(), app->process());
  EXPECT_FALSE(fresh->equals(*app));
}

TEST_F(SimAccessibilityTest, EqualityAndHash) {
  // The focused and the main window of an app are the same window, so a and b are two objects for
  // one node.
  AXElementRef a = element(ax_.applicationElement(10), "AXFocusedWindow");
  AXElementRef b = element(ax_.applicationElement(10), "AXMainWindow");
  AXElementRef other = element(ax_.applicationElement(20), "AXMainWindow");
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(a->equals(*b));
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(a->equals(*other));
  std::unordered_set<AXElementRef, AXElementRefHash, AXElementRefEqual> set{a, b, other};
  // Three handles go in and two remain, since a and b count as one key only if hash and equality
  // agree.
  EXPECT_EQ(set.size(), 2U);
}

TEST_F(SimAccessibilityTest, WithoutTheGrantEveryCallIsRefused) {
  AXElementRef app = ax_.applicationElement(10);
  // The grant is withdrawn after the handle was made, so the check has to happen on each call and
  // not when an element is created.
  sim_.world().write([](WorldState& s) { s.grants.accessibility = false; });
  EXPECT_EQ(app->attribute("AXRole").error, kAXErrorAPIDisabled);
  EXPECT_EQ(ax_.systemWideElement()->attribute("AXFocusedApplication").error, kAXErrorAPIDisabled);
  // The error is the missing grant and not an unsupported action, because the grant is tested
  // before the action is looked up.
  EXPECT_EQ(app->performAction("AXRaise"), kAXErrorAPIDisabled);
}

TEST_F(SimAccessibilityTest, AnUnresponsiveAppTimesOutOnTheClock) {
  sim_.world().write([](WorldState& s) { s.app(10)->unresponsive = true; });
  struct Case {
    float timeout;
    std::chrono::milliseconds waited;
  };
  // A time-out of 0 stands for the default, hence the wait of 6000 milliseconds in the second
  // case.
  const Case cases[] = {{0.5F, std::chrono::milliseconds(500)},
                        {0, std::chrono::milliseconds(6000)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout);
    // A new handle for each case, so the time-out set in one does not carry over to the next.
    AXElementRef app = ax_.applicationElement(10);
    ASSERT_EQ(app->setMessagingTimeout(c.timeout), kAXErrorSuccess);
    const auto before = clock_.now();
    EXPECT_EQ(app->attribute("AXRole").error, kAXErrorCannotComplete);
    // The time is measured on the fake clock, so the wait can be compared exactly.
    EXPECT_EQ(clock_.now() - before, c.waited);
  }
  // Refused on the argument alone. Setting a time-out does not ask the app, so it does not wait
  // even though the app is unresponsive.
  EXPECT_EQ(ax_.applicationElement(10)->setMessagingTimeout(-1), kAXErrorIllegalArgument);
}

}  // namespace
}  // namespace orv::sim
