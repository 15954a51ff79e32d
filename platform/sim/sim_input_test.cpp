// The simulated desktop's answers to input: the pointer and its freeze modes, presses
// that bring apps to the front, where input lands (wheels under the pointer, the drags
// and release of a press on the window that took it), windows that come to the front
// and commands that run after some events, and the system-wide hit test with its
// overrides and slow apps.
#include "platform/sim/sim_input.h"

#include <gtest/gtest.h>

#include "platform/sim/control_channel.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_panel_server.h"
#include "tests/support/sim_fixture.h"

namespace orv::sim {
namespace {

using desktop::Event;
using desktop::EventType;
using desktop::Point;
using namespace std::chrono_literals;

// Notes (front) and Mail overlap at (300, 300); Notes has a panel and a text area, Mail
// an all but transparent window over its own, and a recorder's frame covers everything
// without taking input.
std::string scene(const std::string& extra = "", const std::string& mailApp = "") {
  // Windows are listed front to back. `extra` goes in after "front" and `mailApp` inside Mail's
  // entry, so each must begin with a comma when it is not empty.
  return R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}}],
    "pointer": {"x": 1, "y": 1},
    "apps": [{"pid": 100, "bundle_id": "com.example.notes", "name": "Notes"},
             {"pid": 101, "bundle_id": "com.example.mail", "name": "Mail")" +
         mailApp + R"(},
             {"pid": 102, "name": "Recorder", "activation_policy": "prohibited"}],
    "windows": [
      {"number": 3, "pid": 102, "layer": 25, "click_through": true,
       "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}},
      {"number": 4, "pid": 100, "layer": 3, "bounds": {"x": 0, "y": 0, "width": 50, "height": 50}},
      {"number": 5, "pid": 101, "alpha": 0.01, "bounds": {"x": 600, "y": 250, "width": 100, "height": 100}},
      {"number": 1, "pid": 100, "title": "Notes", "bounds": {"x": 0, "y": 0, "width": 400, "height": 400},
       "children": [{"role": "AXTextArea", "frame": {"x": 10, "y": 60, "width": 300, "height": 300}}]},
      {"number": 2, "pid": 101, "title": "Mail", "bounds": {"x": 200, "y": 200, "width": 600, "height": 400}}],
    "front": 100)" +
         extra + "}";
}

Event mouse(EventType type, Point at) {
  Event e;
  e.type = type;
  e.location = at;
  return e;
}

std::vector<WindowId> order(test::SimFixture& f) {
  // The numbers come out front to back, as the world keeps its windows.
  return f.sim.world().read([](const WorldState& s) {
    std::vector<WindowId> out;
    for (const SimWindow& w : s.windows) out.push_back(w.number);
    return out;
  });
}

// The title (or role) of what the system-wide hit test finds, or its error.
std::string hitAt(test::SimFixture& f, Point p) {
  const auto hit = f.desktop.accessibility.systemWideElement()->elementAtPosition(
      static_cast<float>(p.x), static_cast<float>(p.y));
  if (!hit.ok()) return std::to_string(hit.error);
  // The title is tried first and the role stands in for a missing or empty one, so the untitled
  // text area reads "100 AXTextArea" and Mail's window "101 Mail".
  for (const char* name : {"AXTitle", "AXRole"}) {
    const auto read = hit.value->attribute(name);
    if (read.ok() && read.value.get<std::string>() && !read.value.get<std::string>()->empty())
      return std::to_string(hit.value->pid()) + " " + *read.value.get<std::string>();
  }
  return std::to_string(hit.value->pid());
}

TEST(SimInput, ThePointerFollowsMouseEventsUnlessFrozen) {
  struct Case {
    const char* freeze;
    Point afterEvent;
    Point afterWarp;
  };
  // The scene puts the pointer at (1, 1), so that position after a step means that the step did
  // not move it. Each mode is tried against an event and then a warp.
  const Case cases[] = {
      {"none", {30, 40}, {70, 80}},
      {"events", {1, 1}, {70, 80}},
      {"all", {1, 1}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freeze);
    test::SimFixture f(scene(std::string(R"(, "pointer_freeze": ")") + c.freeze + "\""));
    f.desktop.events.post(desktop::EventTapLocation::hid, mouse(EventType::mouseMoved, {30, 40}));
    // Posted before the location is read, so the check also covers that a wheel leaves the pointer
    // where the move put it.
    f.desktop.events.post(desktop::EventTapLocation::hid,
                          desktop::makeScrollWheelEvent(nullptr, desktop::ScrollUnit::line, 3, 0));
    EXPECT_EQ(f.desktop.pointer.location(), c.afterEvent);
    f.desktop.pointer.warpCursor({70, 80});
    EXPECT_EQ(f.desktop.pointer.location(), c.afterWarp);
  }
}

TEST(SimInput, APressOnANormalWindowBringsItsAppToTheFront) {
  struct Case {
    const char* name;
    Point at;
    pid_t front;
    std::vector<WindowId> order;
  };
  // The point (650, 300) lies in Mail's window 5, whose alpha of 0.01 is not above the limit, so
  // the press falls through to window 2. The recorder's frame covers all five points but is
  // click-through. Where Mail is pressed, 2 passes both 5 and Notes' 1; in the other cases the
  // order stays as the scene gave it.
  const Case cases[] = {
      {"Mail's window behind Notes", {700, 500}, 101, {3, 4, 2, 5, 1}},
      {"the front app's own window", {100, 100}, 100, {3, 4, 5, 1, 2}},
      {"Notes' panel: nothing is activated", {10, 10}, 100, {3, 4, 5, 1, 2}},
      {"through an all but transparent window to Mail", {650, 300}, 101, {3, 4, 2, 5, 1}},
      {"bare desktop", {900, 700}, 100, {3, 4, 5, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SimFixture f(scene());
    f.desktop.events.post(desktop::EventTapLocation::hid, mouse(EventType::leftMouseDown, c.at));
    EXPECT_EQ(f.desktop.workspace.frontmostApp()->pid(), c.front);
    EXPECT_EQ(order(f), c.order);
  }
}

// The posted events' log: where each event landed.
json::Value posted(test::SimFixture& f) {
  return handleControlLine(f.sim.world(), R"({"cmd": "posted_events"})")["events"];
}

void post(test::SimFixture& f, const Event& e) {
  f.desktop.events.post(desktop::EventTapLocation::hid, e);
}

TEST(SimInput, AWheelLandsWhereThePointerIsWhenItIsPosted) {
  test::SimFixture f(scene());
  // One event is posted three times without a location being set, so the differences in the log
  // come from the pointer alone.
  const Event wheel = desktop::makeScrollWheelEvent(nullptr, desktop::ScrollUnit::line, -2, 0);
  post(f, wheel);  // the pointer at (1, 1): Notes' panel
  f.desktop.pointer.warpCursor({700, 500});
  post(f, wheel);  // Mail's window
  f.desktop.pointer.warpCursor({900, 700});
  post(f, wheel);  // the bare desktop
  const json::Value events = posted(f);
  ASSERT_EQ(events.size(), 3U);
  // Each row is x, y, receiver and window. On the bare desktop the last two are 0, while the
  // location is still logged.
  const std::tuple<double, double, int, int> expected[] = {
      {1, 1, 100, 4}, {700, 500, 101, 2}, {900, 700, 0, 0}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& [x, y, receiver, window] = expected[i];
    EXPECT_EQ(events[i]["x"], x);
    EXPECT_EQ(events[i]["y"], y);
    EXPECT_EQ(events[i]["receiver"], receiver);
    EXPECT_EQ(events[i]["window"], window);
  }
  EXPECT_EQ(f.desktop.pointer.location(), (Point{900, 700})) << "a wheel moves no pointer";
}

TEST(SimInput, ThePressHoldsTheMouseUntilItsRelease) {
  struct Case {
    const char* name;
    Point down, drag, up;
    int receiver;  // of the drag and the release
    int dropReceiver;
  };
  // In the first case the press at (100, 100) lands on Notes, so the drag and the release at (700,
  // 500) go to 100, while the drop goes to 101, whose window lies there. The bare desktop case
  // shows that a press on nothing holds the mouse as well: the drag over Mail has receiver 0.
  const Case cases[] = {
      {"from Notes over Mail", {100, 100}, {700, 500}, {700, 500}, 100, 101},
      {"from Mail back over Notes", {700, 500}, {100, 100}, {100, 100}, 101, 100},
      {"from the bare desktop over Mail", {900, 700}, {700, 500}, {700, 500}, 0, 101},
      {"within Notes", {100, 100}, {150, 150}, {150, 150}, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SimFixture f(scene());
    post(f, mouse(EventType::leftMouseDown, c.down));
    const json::Value grab =
        handleControlLine(f.sim.world(), R"({"cmd": "state"})")["state"]["mouse_grab"];
    // The window is looked up after the press has raised it, which gives the same answer, since a
    // raised window is still the one under its press. For the bare desktop the grab exists with
    // pid 0, which differs from having no grab.
    EXPECT_EQ(grab["pid"], f.sim.world().read([&](const WorldState& s) {
      const SimWindow* w = inputWindowAt(s, c.down);
      return w ? w->pid : 0;
    }));
    post(f, mouse(EventType::leftMouseDragged, c.drag));
    post(f, mouse(EventType::leftMouseUp, c.up));
    const json::Value events = posted(f);
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[1]["receiver"], c.receiver);
    EXPECT_EQ(events[2]["receiver"], c.receiver);
    EXPECT_EQ(events[2]["drop_receiver"], c.dropReceiver);
    // The key is left out of a drag's entry altogether; it is not written as 0.
    EXPECT_FALSE(events[1].contains("drop_receiver"));
    // The release ends the grab, so the state shows null.
    EXPECT_TRUE(
        handleControlLine(f.sim.world(), R"({"cmd": "state"})")["state"]["mouse_grab"].is_null());
    // Without a held press a drag lands where it is.
    post(f, mouse(EventType::leftMouseDragged, c.drag));
    // The drag and release points are equal in each case, so the app that took the drop is also
    // the one this free drag must reach.
    EXPECT_EQ(posted(f)[3]["receiver"], c.dropReceiver);
  }
}

TEST(SimInput, APanelHearsTheDragsAndReleaseOfItsOwnPressOnly) {
  test::SimFixture f(scene());
  // The scene gives window 4 no panel owner, so the test sets one before it asks for notices.
  f.sim.world().write([](WorldState& s) { s.window(4)->panelOwner = "pilotd"; });
  const auto noticeFor = [&](EventType type, Point at) {
    const Event e = mouse(type, at);
    return f.sim.world().write([&](WorldState& s) {
      // The notice is asked for before the event is applied, because applying a release drops the
      // grab that ties it to the panel. Applying it afterwards is needed too: the grab taken by
      // the press is what routes the next drag.
      std::optional<PanelNotice> notice = panelInputNotice(s, e);
      applyPostedEvent(s, e);
      return notice;
    });
  };
  // Pressed on the panel: the drag and the release outside it still reach it.
  ASSERT_TRUE(noticeFor(EventType::leftMouseDown, {10, 10}));
  const std::optional<PanelNotice> drag = noticeFor(EventType::leftMouseDragged, {300, 300});
  ASSERT_TRUE(drag);
  EXPECT_EQ(drag->window, 4U);
  // The panel is 50 high with its top left corner at (0, 0), and y counts upwards from its bottom
  // edge: 50 - 300 = -250.
  EXPECT_EQ(drag->event.locationInWindow, (Point{300, -250}));
  ASSERT_TRUE(noticeFor(EventType::leftMouseUp, {300, 300}));
  // Pressed elsewhere: a release over the panel is not the panel's.
  EXPECT_FALSE(noticeFor(EventType::leftMouseDown, {300, 300}));
  // The press at (300, 300) went to Notes' own window, which holds the mouse while these two
  // events pass over the panel.
  EXPECT_FALSE(noticeFor(EventType::leftMouseDragged, {10, 10}));
  EXPECT_FALSE(noticeFor(EventType::leftMouseUp, {10, 10}));
}

TEST(SimInput, CommandsRunAfterSomeEvents) {
  test::SimFixture f(scene());
  // The second command names window 9, which the scene lacks. Scheduling accepts it, since only
  // "cmd" is checked then, and it fails when it runs.
  const json::Value answer = handleControlLine(f.sim.world(), R"({"cmd": "after_events",
      "after_events": 2, "commands": [{"cmd": "set_front", "pid": 101},
                                      {"cmd": "set_page", "number": 9, "url": "x"}]})");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  // This event takes the count from 2 to 1, so the front app must not have changed yet.
  post(f, mouse(EventType::mouseMoved, {30, 40}));
  EXPECT_EQ(f.desktop.workspace.frontmostApp()->pid(), 100);
  post(f, mouse(EventType::mouseMoved, {30, 40}));
  EXPECT_EQ(f.desktop.workspace.frontmostApp()->pid(), 101);
  // A third event finds nothing left to count.
  post(f, mouse(EventType::mouseMoved, {30, 40}));
  EXPECT_EQ(f.sim.world().read([](const WorldState& s) { return s.pendingCommands.size(); }), 0U)
      << "once only; the command that fails is logged and dropped";
}

TEST(SimInput, AWindowComesToTheFrontAfterSomeEvents) {
  test::SimFixture f(scene());
  const json::Value answer =
      handleControlLine(f.sim.world(), R"({"cmd": "raise_window_after", "number": 2, "after_events": 2})");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  // The point (300, 300) lies in both Notes' text area, which spans 10 to 310 across and 60 to 360
  // down, and Mail's window, so the answer tells which window is on top.
  EXPECT_EQ(hitAt(f, {300, 300}), "100 AXTextArea");
  f.desktop.events.post(desktop::EventTapLocation::hid, mouse(EventType::mouseMoved, {300, 300}));
  EXPECT_EQ(hitAt(f, {300, 300}), "100 AXTextArea");
  f.desktop.events.post(desktop::EventTapLocation::hid, mouse(EventType::mouseMoved, {300, 300}));
  EXPECT_EQ(hitAt(f, {300, 300}), "101 Mail");
  // Window 2 moved ahead of 5 and 1 but stayed behind the higher layers of 3 and 4. A scheduled
  // raise changes the window order alone, so Notes is still the front app.
  EXPECT_EQ(order(f), (std::vector<WindowId>{3, 4, 2, 5, 1}));
  EXPECT_EQ(f.desktop.workspace.frontmostApp()->pid(), 100) << "no activation";
}

TEST(SimInput, TheSystemWideHitTest) {
  struct Case {
    const char* name;
    std::string hits;
    Point at;
    std::string found;
  };
  // Mail's window has no children, so an override that names it answers with the window itself.
  // The panel has no element and falls back to its app's, titled "Notes". In the last case the
  // rectangle ends at 50, short of (300, 300), so its error must not appear and the windows
  // decide.
  const Case cases[] = {
      {"the deepest element of the top window", "", {100, 100}, "100 AXTextArea"},
      {"a panel without an element of its own: the app's", "", {10, 10}, "100 Notes"},
      {"through an all but transparent window", "", {650, 300}, "101 Mail"},
      {"nothing", "", {900, 700}, "-25212"},
      {"an override names a window behind", R"([{"rect": {"x": 0, "y": 0, "width": 500, "height": 500}, "window": 2}])",
       {300, 300}, "101 Mail"},
      {"an override names an app", R"([{"rect": {"x": 0, "y": 0, "width": 500, "height": 500}, "app": 101}])",
       {300, 300}, "101 Mail"},
      {"an override answers an error", R"([{"rect": {"x": 0, "y": 0, "width": 500, "height": 500}, "error": -25212}])",
       {300, 300}, "-25212"},
      {"outside the override's rectangle", R"([{"rect": {"x": 0, "y": 0, "width": 50, "height": 50}, "error": -25204}])",
       {300, 300}, "100 AXTextArea"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without overrides the key is left out, since a key with no value after it would not parse.
    test::SimFixture f(scene(c.hits.empty() ? "" : R"(, "ax_hits": )" + c.hits));
    EXPECT_EQ(hitAt(f, c.at), c.found);
  }
}

TEST(SimInput, TheHitTestWaitsForTheAppUnderThePoint) {
  // The extra text makes Mail alone unresponsive, so the two points tell a hit on it from a hit on
  // Notes.
  test::SimFixture f(scene("", R"(, "unresponsive": true)"));
  const auto systemWide = f.desktop.accessibility.systemWideElement();
  ASSERT_EQ(systemWide->setMessagingTimeout(0.25F), desktop::kAXErrorSuccess);
  auto start = f.clock.now();
  EXPECT_EQ(systemWide->elementAtPosition(700, 300).error, desktop::kAXErrorCannotComplete);
  // Time is read from the fixture's fake clock, so the wait can be compared exactly: the 0.25
  // second timeout is 250 ms.
  EXPECT_EQ(f.clock.now() - start, 250ms);
  start = f.clock.now();
  EXPECT_TRUE(systemWide->elementAtPosition(100, 100).ok()) << "Notes answers at once";
  EXPECT_EQ(f.clock.now() - start, 0ms);

  test::SimFixture slow(scene("", R"(, "ax_latency_ms": 40)"));
  start = slow.clock.now();
  // A slow app still answers, and the call takes just its latency.
  EXPECT_TRUE(slow.desktop.accessibility.systemWideElement()->elementAtPosition(700, 300).ok());
  EXPECT_EQ(slow.clock.now() - start, 40ms);
}

TEST(SimInput, ScenesAndCommandsNameWhatIsWrong) {
  struct Case {
    std::string extra;
    const char* error;
  };
  // Each scene breaks one rule, and the error gives the path to the bad value with list positions
  // counted from 0. Naming both a window and an app makes two targets, and the rectangle without a
  // height has three of its four members.
  const Case cases[] = {
      {R"(, "pointer_freeze": "some")", "pointer_freeze: must be none, events or all"},
      {R"(, "ax_hits": {})", "ax_hits: must be a list"},
      {R"(, "ax_hits": [{"window": 2}])", "ax_hits[0].rect: is required"},
      {R"(, "ax_hits": [{"rect": {"x": 0, "y": 0, "width": 5, "height": 5}, "window": 9}])",
       "ax_hits[0].window: names no window of the scene"},
      {R"(, "ax_hits": [{"rect": {"x": 0, "y": 0, "width": 5, "height": 5}, "window": 2, "app": 100}])",
       "ax_hits[0]: give one of window, app or error"},
      {R"(, "ax_hits": [{"rect": {"x": 0, "y": 0, "width": 5}, "error": -25204}])",
       "ax_hits[0].rect: must be a rectangle {x, y, width, height}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    // The error is read straight from the parser, with no fixture built from these scenes.
    EXPECT_EQ(parseSceneText(scene(c.extra)).error, c.error);
  }
  test::SimFixture f(scene());
  // Counts of 0 are refused because an entry has to wait for at least one further event. In the
  // last command the first entry is valid, so the error names position 1.
  const std::pair<const char*, const char*> commands[] = {
      {R"({"cmd": "set_pointer_freeze", "mode": "x"})", "mode must be none, events or all"},
      {R"({"cmd": "set_ax_hits", "ax_hits": [{"rect": 1, "app": 100}]})",
       "ax_hits[0].rect: must be a rectangle {x, y, width, height}"},
      {R"({"cmd": "raise_window_after", "number": 2, "after_events": 0})",
       "give number and after_events >= 1"},
      {R"({"cmd": "raise_window_after", "number": 9, "after_events": 1})", "no window has number 9"},
      {R"({"cmd": "after_events", "after_events": 0, "commands": [{"cmd": "state"}]})",
       "give after_events >= 1 and commands, a list of control commands"},
      {R"({"cmd": "after_events", "after_events": 1, "commands": []})",
       "give after_events >= 1 and commands, a list of control commands"},
      {R"({"cmd": "after_events", "after_events": 1, "commands": [{"cmd": "state"}, 3]})",
       "commands[1]: must be a control command"},
  };
  for (const auto& [line, error] : commands) {
    SCOPED_TRACE(line);
    // The whole answer is compared, so an extra key in it would fail the test as well.
    EXPECT_EQ(handleControlLine(f.sim.world(), line),
              (json::Value{{"ok", false}, {"error", error}}));
  }
  // The same world still takes a valid command after all the refused ones, and the move that
  // follows shows that the freeze took hold.
  EXPECT_EQ(handleControlLine(f.sim.world(), R"({"cmd": "set_pointer_freeze", "mode": "all"})"),
            (json::Value{{"ok", true}}));
  f.desktop.events.post(desktop::EventTapLocation::hid, mouse(EventType::mouseMoved, {30, 40}));
  EXPECT_EQ(f.desktop.pointer.location(), (Point{1, 1}));
}

}  // namespace
}  // namespace orv::sim
