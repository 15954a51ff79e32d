// Tests of what simulated apps do when an action is performed: attributes set and
// stepped, a popover that closes (its handles then answer -25202), a sheet that opens,
// action lists that change, errors and hangs, activation now and later, and scene
// entries that are malformed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/sim/control_channel.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/sim_fixture.h"

namespace orv::sim {
namespace {

using namespace desktop;
using namespace std::chrono_literals;

// Editor (pid 10) behind Other (pid 20); Editor's window holds the elements under test.
std::string scene(const std::string& kids) {
  // `kids` is pasted as raw JSON between the brackets of "children", so several elements must be
  // separated by commas. Other starts in front, which makes an activation of Editor visible as a
  // change from 20 to 10.
  return R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}}],
    "apps": [{"pid": 10, "bundle_id": "com.example.editor", "name": "Editor"},
             {"pid": 20, "bundle_id": "com.example.other", "name": "Other"}],
    "windows": [{"number": 1, "pid": 10, "title": "Doc",
                 "bounds": {"x": 0, "y": 0, "width": 400, "height": 300}, "children": [)" +
         kids + R"(]}], "front": 20})";
}

// Shared set-up for the action tests: each one loads its own scene first, then reaches elements
// through the Accessibility interface, so effects are observed as a client would see them.
class SimActions : public ::testing::Test {
 protected:
  // Must come before the other helpers, which dereference `fixture_`. A second call would destroy
  // the first desktop and build a new one.
  void load(const std::string& kids) { fixture_.emplace(scene(kids)); }

  // Needs a live Editor with a main window, because the value is dereferenced without a check.
  AXElementRef window() {
    AXRead main = fixture_->desktop.accessibility.applicationElement(10)->attribute("AXMainWindow");
    return *main.value.get<AXElementRef>();
  }
  // Reads the children afresh on each call, so calling it again shows elements that were added or
  // removed. A value that is not an array gives an empty list.
  std::vector<AXElementRef> kids(const AXElementRef& parent) {
    std::vector<AXElementRef> out;
    AXRead r = parent->attribute("AXChildren");
    if (const auto* list = r.value.get<AXValue::Array>())
      for (const auto& v : *list) out.push_back(*v.get<AXElementRef>());
    return out;
  }
  // Drops the error code; tests that expect a failed read call attribute() themselves.
  AXValue attr(const AXElementRef& e, std::string_view name) { return e->attribute(name).value; }
  // Answers 0 when no app is in front, which matches neither test pid.
  pid_t front() {
    auto app = fixture_->desktop.workspace.frontmostApp();
    return app ? app->pid() : 0;
  }

  // Optional because the scene text is known only inside each test body.
  std::optional<test::SimFixture> fixture_;
};

// Covers effects with and without a target, and the number type that results from a step.
TEST_F(SimActions, SetAndStepAttributes) {
  load(R"({"role": "AXButton", "title": "Save", "actions": ["AXPress"],
           "on_action": {"AXPress": [{"set": {"AXValue": "Saved"}, "target": "status"},
                                     {"set": {"AXTitle": "Saved"}}]}},
          {"role": "AXStaticText", "identifier": "status", "value": "Unsaved"},
          {"role": "AXIncrementor", "value": 3, "actions": ["AXIncrement", "AXDecrement"],
           "on_action": {"AXIncrement": [{"step": {"AXValue": 1}}],
                         "AXDecrement": [{"step": {"AXValue": -0.5}}]}})");
  const auto k = kids(window());
  ASSERT_EQ(k.size(), 3U);
  // One press runs both effects: the first finds the static text by its identifier "status", the
  // second has no target and falls on the button itself.
  EXPECT_EQ(k[0]->performAction("AXPress"), kAXErrorSuccess);
  EXPECT_EQ(attr(k[1], "AXValue"), AXValue{std::string("Saved")});
  EXPECT_EQ(attr(k[0], "AXTitle"), AXValue{std::string("Saved")});

  EXPECT_EQ(k[2]->performAction("AXIncrement"), kAXErrorSuccess);
  // The integer 3 plus the integer 1 stays an integer.
  EXPECT_EQ(attr(k[2], "AXValue"), AXValue{std::int64_t{4}});
  EXPECT_EQ(k[2]->performAction("AXDecrement"), kAXErrorSuccess);
  // 4 plus -0.5 has a fractional operand, so the attribute turns into the floating value 3.5.
  EXPECT_EQ(attr(k[2], "AXValue"), AXValue{3.5});
  // An action the element does not list does nothing.
  EXPECT_EQ(k[2]->performAction("AXPress"), kAXErrorActionUnsupported);
}

// Covers both changes of the tree: a subtree that leaves and a prepared one that enters.
TEST_F(SimActions, PopoverClosesAndSheetOpens) {
  load(
      R"({"role": "AXPopover", "actions": ["AXCancel"], "on_action": {"AXCancel": [{"remove": true}]},
           "children": [{"role": "AXButton", "title": "Inside"}]},
          {"role": "AXButton", "title": "Export", "actions": ["AXPress"],
           "on_action": {"AXPress": [{"add_to_window": {"role": "AXSheet", "children": [
             {"role": "AXButton", "title": "Cancel", "actions": ["AXPress"]}]}}]}})");
  auto k = kids(window());
  ASSERT_EQ(k.size(), 2U);
  // Taken while the popover is still open; once it closes, the button can no longer be found
  // through the window.
  const AXElementRef inside = kids(k[0]).at(0);
  EXPECT_EQ(k[0]->performAction("AXCancel"), kAXErrorSuccess);
  EXPECT_EQ(k[0]->attribute("AXRole").error, kAXErrorInvalidUIElement);
  // The button was not the target itself, so this shows that the whole subtree went.
  EXPECT_EQ(inside->attribute("AXRole").error, kAXErrorInvalidUIElement);
  // Of the two children only Export is left, so the window no longer lists the popover.
  EXPECT_EQ(kids(window()).size(), 1U);

  // The sheet opens once, however often the button is pressed.
  for (int press = 0; press < 2; ++press) EXPECT_EQ(k[1]->performAction("AXPress"), 0);
  // The indexes shift here: k[0] is now Export and k[1] the sheet, which was appended last.
  k = kids(window());
  ASSERT_EQ(k.size(), 2U);
  EXPECT_EQ(attr(k[1], "AXRole"), AXValue{std::string("AXSheet")});
  // The sheet's own child was prepared with it and arrives in the same step.
  EXPECT_EQ(attr(kids(k[1]).at(0), "AXTitle"), AXValue{std::string("Cancel")});
}

// Covers the two ways a list changes: by counted reads and by an effect.
TEST_F(SimActions, ActionListsChange) {
  // The doubled backslash puts \n as two characters into the scene text, and the JSON parser turns
  // them into a real line break. The comparison below therefore uses a single backslash.
  const std::string archive = "Name:Archive\\nTarget:0x6000";
  load(R"({"role": "AXIncrementor", "actions": ["AXIncrement", "AXDecrement"],
           "actions_after_reads": {"reads": 2, "actions": ["AXDecrement"]}},
          {"role": "AXRow", "actions": [")" +
       archive + R"("], "on_action": {")" + archive + R"(": [{"set_actions": []}]}})");
  const auto k = kids(window());
  const std::vector<std::string> both = {"AXIncrement", "AXDecrement"};
  // Reads one and two both answer the old list, although the second one triggers the change; the
  // third is the first to see the new list.
  EXPECT_EQ(k[0]->actionNames().value, both);
  EXPECT_EQ(k[0]->actionNames().value, both);
  EXPECT_EQ(k[0]->actionNames().value, std::vector<std::string>{"AXDecrement"});
  // Performing goes by the current list, so an action seen in an earlier read is refused now.
  EXPECT_EQ(k[0]->performAction("AXIncrement"), kAXErrorActionUnsupported);

  EXPECT_EQ(k[1]->actionNames().value, std::vector<std::string>{"Name:Archive\nTarget:0x6000"});
  EXPECT_EQ(k[1]->performAction("Name:Archive\nTarget:0x6000"), kAXErrorSuccess);
  // An empty "set_actions" list is valid and leaves the element without actions.
  EXPECT_TRUE(k[1]->actionNames().value.empty());
}

// Covers the two effects that end the list early.
TEST_F(SimActions, ErrorsAndHangs) {
  load(R"({"role": "AXButton", "actions": ["AXPress"],
           "on_action": {"AXPress": [{"set": {"AXTitle": "Half"}}, {"error": -25200},
                                     {"set": {"AXTitle": "Never"}}]}},
          {"role": "AXButton", "actions": ["AXPress"], "on_action": {"AXPress": [{"hang": true}]}})");
  const auto k = kids(window());
  EXPECT_EQ(k[0]->performAction("AXPress"), kAXErrorFailure);
  // "Half" shows that the effect before the error stays and that the one after it is not applied.
  EXPECT_EQ(attr(k[0], "AXTitle"), AXValue{std::string("Half")});

  // 0.5 seconds gives the hang a known length, checked below as 500ms.
  ASSERT_EQ(k[1]->setMessagingTimeout(0.5F), kAXErrorSuccess);
  // Measured on the fixture's clock, not on real time, so the difference can be compared exactly.
  const auto start = fixture_->clock.now();
  EXPECT_EQ(k[1]->performAction("AXPress"), kAXErrorCannotComplete);
  EXPECT_EQ(fixture_->clock.now() - start, 500ms);
  // Reads still answer: only the action hangs.
  EXPECT_TRUE(k[1]->attribute("AXRole").ok());
}

// Covers a delay of 0 and one of 300 ms on the same button.
TEST_F(SimActions, ActivationNowAndLater) {
  load(R"({"role": "AXButton", "actions": ["Name:Open Here", "Name:Later"],
           "on_action": {"Name:Open Here": [{"activate_after_ms": 0}],
                         "Name:Later": [{"activate_after_ms": 300}]}})");
  const AXElementRef button = kids(window()).at(0);
  EXPECT_EQ(button->performAction("Name:Open Here"), kAXErrorSuccess);
  // Checked without any wait: a delay of 0 must take effect before performAction returns.
  EXPECT_EQ(front(), 10);

  // Puts Other back in front; otherwise Editor would already be there and the delayed activation
  // could not be seen.
  fixture_->sim.world().activate(20);
  EXPECT_EQ(button->performAction("Name:Later"), kAXErrorSuccess);
  // One millisecond short of the delay. The real sleep after it gives an activation that comes too
  // early time to show.
  fixture_->clock.advance(299ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(front(), 20);
  fixture_->clock.advance(1ms);
  // Moving the clock and seeing the new front app may lie apart in real time, so this polls up to
  // 200 times 10 ms, about two seconds, and stops as soon as Editor is in front.
  for (int i = 0; i < 200 && front() != 10; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(front(), 10);
}

TEST_F(SimActions, LaterActivationOfAnAppThatQuitDoesNothing) {
  load(R"({"role": "AXButton", "actions": ["AXPress"],
           "on_action": {"AXPress": [{"activate_after_ms": 100}]}})");
  EXPECT_EQ(kids(window()).at(0)->performAction("AXPress"), kAXErrorSuccess);
  // Editor quits while its activation is pending; moving the clock by 200 ms then passes the 100
  // ms delay.
  fixture_->sim.world().terminate(10);
  fixture_->clock.advance(200ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(front(), 20);
}

// Each case holds one faulty element and a part of the message it must produce, mostly with the
// path down to the faulty key.
TEST(SimActionScenes, MalformedEntriesNameTheirPath) {
  struct Case {
    std::string kid;
    std::string error;
  };
  const Case cases[] = {
      {R"({"role": "AXButton", "on_action": []})", "windows[0].children[0].on_action"},
      {R"({"role": "AXButton", "on_action": {"AXPress": {}}})",
       "windows[0].children[0].on_action.AXPress: must be a list"},
      {R"({"role": "AXButton", "on_action": {"AXPress": [{"jump": 1}]}})",
       "windows[0].children[0].on_action.AXPress[0]: unknown key 'jump'"},
      {R"({"role": "AXButton", "on_action": {"AXPress": [{"remove": true, "hang": true}]}})",
       "holds more than one effect"},
      {R"({"role": "AXButton", "on_action": {"AXPress": [{"target": "x"}]}})", "names no effect"},
      {R"({"role": "AXButton", "on_action": {"AXPress": [{"step": {"AXValue": "1"}}]}})",
       "on_action.AXPress[0].step.AXValue: must be a number"},
      {R"({"role": "AXButton", "on_action": {"AXPress": [{"error": 5}]}})",
       "error: must be a negative AX error"},
      {R"({"role": "AXButton", "on_action": {"AXPress": [{"add_to_window": {"title": "x"}}]}})",
       "on_action.AXPress[0].add_to_window.role: is required"},
      {R"({"role": "AXButton", "actions_after_reads": {"reads": 0, "actions": []}})",
       "windows[0].children[0].actions_after_reads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kid);
    const SceneResult r = parseSceneText(scene(c.kid));
    // A scene with an error must not yield a state at all, not even a partial one.
    EXPECT_FALSE(r.state);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
  // A menu bar lies in no window, so an added element would have nowhere to go; the scene is
  // refused when read, not when the action is performed.
  const SceneResult menu = parseSceneText(R"({"displays": [{"id": 1, "bounds":
      {"x": 0, "y": 0, "width": 10, "height": 10}}], "apps": [{"pid": 1, "menu_bar":
      {"role": "AXMenuBar", "on_action": {"AXPress": [{"add_to_window": {"role": "AXSheet"}}]}}}]})");
  EXPECT_NE(menu.error.find("needs an element inside a window"), std::string::npos) << menu.error;
}

// Reuses pid 10 to show that a process is told apart by more than its pid.
TEST(SimControlLaunch, StartsAnAppWithItsWindowsOnAFreedPid) {
  test::SimFixture fixture(scene(R"({"role": "AXButton", "title": "Old"})"));
  World& world = fixture.sim.world();
  // Taken before the app quits, to be tried again once the new app holds the same pid.
  const AXElementRef old = fixture.desktop.accessibility.applicationElement(10);
  world.terminate(10);
  const json::Value answer = handleControlLine(
      world, R"({"cmd": "launch_app", "id": 3, "app": {"pid": 10, "bundle_id": "com.example.new",
        "name": "New"}, "windows": [{"number": 5, "title": "Fresh",
        "bounds": {"x": 0, "y": 0, "width": 100, "height": 100},
        "children": [{"role": "AXButton", "title": "New"}]}]})");
  // Fatal, because the lines below read keys that only a successful answer is expected to hold.
  // The default false makes a missing "ok" fail too.
  ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
  EXPECT_EQ(answer["pid"], 10);
  EXPECT_EQ(answer["id"], 3);
  const auto app = fixture.desktop.workspace.runningApp(10);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->bundleId, "com.example.new");
  // The serial ties the answer to this very process, which the reused pid alone could not do.
  EXPECT_EQ(app->instance.serial, answer["serial"].get<std::uint64_t>());
  // The quit app's handle never reaches the new process.
  EXPECT_EQ(old->attribute("AXRole").error, kAXErrorInvalidUIElement);

  // Pid 10 is taken again by now, so a second launch on it must be refused. The default is true
  // this time, so a missing "ok" cannot pass for a refusal.
  const json::Value bad = handleControlLine(world, R"({"cmd": "launch_app", "app": {"pid": 10}})");
  EXPECT_EQ(bad.value("ok", true), false);
  EXPECT_NE(bad.value("error", "").find("already used"), std::string::npos) << bad.dump();
}

}  // namespace
}  // namespace orv::sim
