// The permission guide's controller on a simulated desktop and a fake clock: what it
// shows and reports, where it puts the panel and when it stops doing so, the stale-row
// hint, drops, stdin commands and the close reasons.
#include "pilotd/consent/perm_guide_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/dispatch/main_loop.h"
#include "pilotd/consent/perm_guide_rules.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::desktop::Point;
using orv::desktop::Rect;
using orv::json::Value;
using namespace std::chrono_literals;

// One 1920 x 1080 screen (a 25-point menu bar) with System Settings at (100, 100),
// 800 x 600; the process is not trusted for Accessibility.
constexpr const char* kScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080},
                "visible_frame": {"x": 0, "y": 25, "width": 1920, "height": 1055}}],
  "grants": {"accessibility": false},
  "pointer": {"x": 700, "y": 450},
  "apps": [{"pid": 450, "bundle_id": "com.apple.systempreferences", "name": "System Settings"}],
  "windows": [{"number": 10, "pid": 450, "title": "Privacy & Security",
               "bounds": {"x": 100, "y": 100, "width": 800, "height": 600}}]
})";

// The same screen without System Settings.
constexpr const char* kNoSettingsScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080},
                "visible_frame": {"x": 0, "y": 25, "width": 1920, "height": 1055}}],
  "grants": {"accessibility": false},
  "pointer": {"x": 700, "y": 450}
})";

// Runs a real controller on a simulated desktop whose clock is moved by hand, so no test waits.
// Guide holds the scene, the controller and a record of its lines, logs and exit codes. A test
// calls start, acts through ticks, commands or actions, then compares the recorded lines whole.
// Work the controller queues on the main loop, such as the switch after a drop, needs drainMain
// before it shows. This height equals the one in both scenes and converts AppKit's bottom-left y
// to top-left.
constexpr double kScreenHeight = 1080;

Rect rect(double x, double y, double w, double h) {
  return {{x, y}, {w, h}};
}

// Runs what was queued on the main loop (this test's thread is the main thread).
void drainMain() {
  // The stop is asked for first, because run then holds this same thread.
  orv::dispatch::mainLoop()->stop();
  orv::dispatch::mainLoop()->run();
}

// The defaults are the pane whose trust is read and the state that shows the tile; a test names
// only what differs.
PermGuideArgs guideArgs(std::string pane = "accessibility", std::string state = "add") {
  return {.pane = std::move(pane),
          .appPath = "/Applications/Foo.app",
          .name = "Foo",
          .state = std::move(state)};
}

// The callbacks given to the controller capture this object, so a Guide has to stay where it was
// built and must not be copied or moved. The exit callback returns, unlike the program's, which
// lets a test look at the controller after it has finished.
class Guide {
 public:
  explicit Guide(const char* scene, PermGuideArgs args = guideArgs()) : sim(scene) {
    controller = std::make_shared<PermGuideController>(
        std::move(args), PermGuideController::Services{
                             .desktop = sim.desktop,
                             .emit = [this](const Value& line) { lines.push_back(line); },
                             .logErr = [this](std::string_view m) { logs.emplace_back(m); },
                             .parentGone = [this] { return parentGone; },
                             .exitProcess = [this](int status) { exits.push_back(status); }});
  }

  // The lines of one event, taken out of `lines`.
  std::vector<Value> take(const std::string& event) {
    std::vector<Value> out;
    // Lines of other events stay behind in their order, so a second call returns just what was
    // reported since the first.
    std::erase_if(lines, [&](const Value& line) {
      if (line.value("event", "") != event) return false;
      out.push_back(line);
      return true;
    });
    return out;
  }

  // Half a second later, one tick.
  void tickLater(int ticks = 1) {
    for (int i = 0; i < ticks; ++i) {
      // The clock moves before the tick, so after start the nth tick runs at n times 0.5 seconds:
      // the 19th at 9.5, the 20th at 10.
      sim.clock.advance(500ms);
      controller->tick();
    }
  }

  void moveSettings(Rect bounds) {
    // Window 10 exists in kScene alone, so this is of no use with kNoSettingsScene.
    sim.sim.world().write([&](orv::sim::WorldState& s) { s.window(10)->bounds = bounds; });
  }

  // The panel's frame in top-left points.
  Rect panelFrame() const {
    const Rect f = controller->panel()->window().frame();
    // maxY is the top edge in AppKit's terms: a frame at y 576 with height 208 has maxY 784, and
    // 1080 - 784 = 296.
    return rect(f.minX(), kScreenHeight - f.maxY(), f.size.width, f.size.height);
  }

  // What the user does by dragging the panel's background: its frame moves.
  void userMovesPanelBy(double dx, double dy) {
    Rect f = controller->panel()->window().frame();
    f.origin = {f.origin.x + dx, f.origin.y + dy};
    // Goes straight to the window, past the controller's setFrame, so isPlacing_ is false and the
    // move counts as the user's.
    controller->panel()->window().setFrame(f, true);
    // Lets a queued move notice reach panelMoved before the test looks.
    drainMain();
  }

  orv::test::SimFixture sim;
  std::vector<Value> lines;
  std::vector<std::string> logs;
  std::vector<int> exits;
  bool parentGone = false;
  // Declared last, so it is destroyed first, while the workspace its destructor takes the observer
  // from still exists.
  std::shared_ptr<PermGuideController> controller;
};

// Settings ends at x 900 and the panel starts 12 points further on. It is centred on the window's
// height: 100 + (600 - 208) / 2 = 296.
TEST(PermGuideController, ShowsBesideSettingsAtTheFirstTick) {
  Guide guide(kScene);
  guide.controller->start();
  const Value expected = {{"event", "perm_guide_shown"},
                          {"frame", {{"x", 912}, {"y", 296}, {"width", 260}, {"height", 208}}},
                          {"side", "right"},
                          {"pane", "accessibility"},
                          {"state", "add"}};
  EXPECT_EQ(guide.lines, (std::vector<Value>{expected}));
  EXPECT_EQ(guide.panelFrame(), rect(912, 296, 260, 208));
  EXPECT_TRUE(guide.controller->panel()->window().isVisible());
  EXPECT_TRUE(guide.controller->panel()->shownAt().has_value());
  EXPECT_TRUE(guide.logs.empty()) << "the first placement is not logged";
  EXPECT_EQ(guide.sim.desktop.panels.activationPolicy(), orv::desktop::ActivationPolicy::regular)
      << "only a prohibited process becomes an accessory";
}

TEST(PermGuideController, AProhibitedProcessBecomesAnAccessory) {
  Guide guide(kScene);
  // Has to come before start, which is where the policy is read.
  guide.sim.desktop.panels.setActivationPolicy(orv::desktop::ActivationPolicy::prohibited);
  guide.controller->start();
  EXPECT_EQ(guide.sim.desktop.panels.activationPolicy(), orv::desktop::ActivationPolicy::accessory);
}

TEST(PermGuideController, FollowsSettingsUntilTheUserMovesThePanel) {
  Guide guide(kScene);
  guide.controller->start();
  guide.tickLater();
  EXPECT_TRUE(guide.logs.empty()) << "nothing moved, nothing is placed again";

  // A single point is enough, because the controller compares the window's whole rectangle with
  // the one it placed for.
  guide.moveSettings(rect(101, 100, 800, 600));
  guide.tickLater();
  EXPECT_EQ(guide.panelFrame(), rect(913, 296, 260, 208));
  EXPECT_EQ(guide.logs, std::vector<std::string>{"perm-guide: placed (right) at 913,296"});
  EXPECT_FALSE(guide.controller->userMoved()) << "the controller's own move is no user move";

  // Exactly one point on each axis, which is not more than the limit.
  guide.userMovesPanelBy(1, -1);
  EXPECT_FALSE(guide.controller->userMoved()) << "one point is no user move";
  guide.userMovesPanelBy(1, 0);
  EXPECT_TRUE(guide.controller->userMoved()) << "two points from the placed frame are";

  const Rect left = guide.panelFrame();
  // A shift of 200 points would move a panel that still follows Settings; two ticks give it the
  // chance.
  guide.moveSettings(rect(300, 100, 800, 600));
  guide.tickLater(2);
  EXPECT_EQ(guide.panelFrame(), left);
  EXPECT_EQ(guide.logs.size(), 1U);
}

// The move turns (912, 296) into (612, 256). The change to "enable" then takes the height from 208
// to 100 and leaves that corner alone, so the panel shrinks from below.
TEST(PermGuideController, AStateChangeAfterAUserMoveKeepsTheTopLeftCorner) {
  Guide guide(kScene);
  guide.controller->start();
  guide.userMovesPanelBy(-300, 40);  // AppKit y grows upwards: 40 points higher
  ASSERT_TRUE(guide.controller->userMoved());
  const Rect before = guide.panelFrame();
  EXPECT_EQ(before, rect(612, 256, 260, 208));

  guide.controller->command(PermGuideCommand::setState("enable"));
  EXPECT_EQ(
      guide.take("perm_guide_state"),
      (std::vector<Value>{{{"event", "perm_guide_state"}, {"state", "enable"}, {"by", "hub"}}}));
  EXPECT_EQ(guide.panelFrame(), rect(612, 256, 260, 100));

  // setState returns before it emits or resizes when the state is the current one.
  guide.controller->command(PermGuideCommand::setState("enable"));
  EXPECT_TRUE(guide.take("perm_guide_state").empty()) << "the same state again changes nothing";
}

TEST(PermGuideController, AStateChangeWithoutAUserMovePlacesThePanelAfresh) {
  Guide guide(kScene);
  guide.controller->start();
  // Takes the other branch of resize: no user move, so the place is worked out again from the last
  // known Settings frame.
  guide.controller->setState("enable", "hub");
  // Centred on Settings' right side for the smaller size: 400 - 50.
  EXPECT_EQ(guide.panelFrame(), rect(912, 350, 260, 100));
  EXPECT_EQ(guide.logs, std::vector<std::string>{"perm-guide: placed (right) at 912,350"});
}

// Follows the hint through two states to show that its clock starts again and that the panel grows
// by 48 points each time, 208 to 256 and 100 to 148.
TEST(PermGuideController, TheStaleRowHintShowsAfterTenSecondsInAState) {
  Guide guide(kScene);
  guide.controller->start();
  guide.tickLater(19);  // 9.5 s
  EXPECT_FALSE(guide.controller->staleHint());
  guide.tickLater();  // 10 s
  EXPECT_TRUE(guide.controller->staleHint());
  EXPECT_EQ(guide.take("perm_guide_state"),
            (std::vector<Value>{
                {{"event", "perm_guide_state"}, {"state", "add"}, {"hint", "stale_row"}}}));
  EXPECT_EQ(guide.panelFrame().size, (orv::desktop::Size{260, 256}));
  // Two more seconds past the limit, in which the hint must not be reported again.
  guide.tickLater(4);
  EXPECT_TRUE(guide.take("perm_guide_state").empty()) << "announced once per state";

  guide.controller->setState("enable", "hub");
  EXPECT_FALSE(guide.controller->staleHint());
  EXPECT_EQ(guide.panelFrame().size, (orv::desktop::Size{260, 100}));
  // Throws away the line of the state change, so the next take holds the hint's line alone.
  guide.take("perm_guide_state");
  guide.tickLater(19);
  EXPECT_FALSE(guide.controller->staleHint()) << "the new state's ten seconds start afresh";
  guide.tickLater();
  EXPECT_EQ(guide.take("perm_guide_state"),
            (std::vector<Value>{
                {{"event", "perm_guide_state"}, {"state", "enable"}, {"hint", "stale_row"}}}));
  EXPECT_EQ(guide.panelFrame().size, (orv::desktop::Size{260, 148}));
}

// The trust is granted before the start, which would close an accessibility guide at its first
// tick. Twenty ticks make the ten seconds after which the hint appears.
TEST(PermGuideController, AScreenRecordingGuideNeverReadsTheTrust) {
  Guide guide(kScene, guideArgs("screenRecording"));
  guide.sim.sim.world().write([](orv::sim::WorldState& s) { s.grants.accessibility = true; });
  guide.controller->start();
  guide.tickLater(20);
  EXPECT_FALSE(guide.controller->finished()) << "its grant is not read: it never closes granted";
  EXPECT_TRUE(guide.controller->staleHint()) << "and its hint shows after ten seconds";
}

TEST(PermGuideController, ADropOnSettingsMovesTheGuideToEnable) {
  Guide guide(kScene);
  guide.controller->start();
  // Drops the "shown" line, so the comparison below covers the drop alone.
  guide.lines.clear();
  guide.controller->actions().dragBegan();
  EXPECT_TRUE(guide.controller->dragging());
  // (500, 400) in top-left points lies in Settings; AppKit's y is 1080 - 400.
  guide.controller->actions().dragEnded(kDragOperationLink, Point{500, 680});
  EXPECT_FALSE(guide.controller->dragging());
  EXPECT_EQ(guide.lines, (std::vector<Value>{{{"event", "perm_guide_dropped"},
                                              {"accepted", true},
                                              {"operation", "link"},
                                              {"on_settings", true}}}));
  EXPECT_EQ(guide.controller->state(), "add") << "the switch waits for the drag to finish";
  // Runs the queued setState; until then the drag's callback has returned with the state
  // untouched.
  drainMain();
  EXPECT_EQ(guide.controller->state(), "enable");
  EXPECT_EQ(
      guide.take("perm_guide_state"),
      (std::vector<Value>{{{"event", "perm_guide_state"}, {"state", "enable"}, {"by", "drop"}}}));
}

// Each case fails one condition for going on: the first drop was refused although it lies on
// Settings, the second was accepted at x 1000, right of the window's edge at 900, and the third
// comes when the guide is already in "enable".
TEST(PermGuideController, DropsThatDoNotMoveTheGuideOn) {
  const struct {
    const char* name;
    const char* state;
    std::uint64_t operation;
    Point at;
    Value dropped;
  } cases[] = {
      {"refused",
       "add",
       kDragOperationNone,
       {500, 680},
       {{"event", "perm_guide_dropped"},
        {"accepted", false},
        {"operation", "none"},
        {"on_settings", true}}},
      {"beside Settings",
       "add",
       kDragOperationLink,
       {1000, 680},
       {{"event", "perm_guide_dropped"},
        {"accepted", true},
        {"operation", "link"},
        {"on_settings", false}}},
      {"in state enable",
       "enable",
       kDragOperationLink,
       {500, 680},
       {{"event", "perm_guide_dropped"},
        {"accepted", true},
        {"operation", "link"},
        {"on_settings", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new guide for each case, so no state is carried over from the last one.
    Guide guide(kScene, guideArgs("accessibility", c.state));
    guide.controller->start();
    guide.lines.clear();
    guide.controller->dragEnded(c.operation, c.at);
    // Gives a switch queued by mistake the chance to run before the checks.
    drainMain();
    // Compares all lines, so a state event beside the drop would fail too.
    EXPECT_EQ(guide.lines, (std::vector<Value>{c.dropped}));
    EXPECT_EQ(guide.controller->state(), c.state);
  }
}

// With no window now or earlier there is nothing to hold the point against, so "on_settings" is
// null, not false, and an accepted drop counts wherever it ends.
TEST(PermGuideController, ADropWithoutAnySettingsWindowStillMovesTheGuideOn) {
  Guide guide(kNoSettingsScene);
  guide.controller->start();
  EXPECT_EQ(guide.take("perm_guide_shown").at(0)["side"], "corner");
  guide.controller->dragEnded(kDragOperationLink, Point{10, 10});
  drainMain();
  EXPECT_EQ(guide.take("perm_guide_dropped"), (std::vector<Value>{{{"event", "perm_guide_dropped"},
                                                                   {"accepted", true},
                                                                   {"operation", "link"},
                                                                   {"on_settings", nullptr}}}));
  EXPECT_EQ(guide.controller->state(), "enable");
}

// One run provokes both: the moved window would place the panel again and the ten seconds would
// bring the hint. The end of stdin still closes the guide, as the close check comes before the
// drag is looked at.
TEST(PermGuideController, TicksDuringADragNeitherPlaceNorHintButStillClose) {
  Guide guide(kScene);
  guide.controller->start();
  guide.controller->actions().dragBegan();
  guide.moveSettings(rect(101, 100, 800, 600));
  guide.tickLater(20);
  EXPECT_TRUE(guide.logs.empty());
  EXPECT_FALSE(guide.controller->staleHint());
  guide.controller->stdinEnded();
  EXPECT_EQ(guide.take("perm_guide_closed"),
            (std::vector<Value>{{{"event", "perm_guide_closed"}, {"reason", "stdin_eof"}}}));
}

// The hub, the button and stdin need no tick from the test, because their handlers tick on their
// own. The parent, the trust and the missing window are noticed by polling, so those cases move
// the clock.
TEST(PermGuideController, CloseReasons) {
  const struct {
    const char* name;
    std::function<void(Guide&)> act;
    const char* reason;
  } cases[] = {
      {"the hub's close", [](Guide& g) { g.controller->command(PermGuideCommand::close()); },
       "hub_closed"},
      {"the close button", [](Guide& g) { g.controller->actions().close(); }, "user_closed"},
      {"stdin's end", [](Guide& g) { g.controller->stdinEnded(); }, "stdin_eof"},
      {"the parent gone",
       [](Guide& g) {
         g.parentGone = true;
         g.tickLater();
       },
       "parent_exit"},
      {"trust granted",
       [](Guide& g) {
         g.sim.sim.world().write([](orv::sim::WorldState& s) { s.grants.accessibility = true; });
         // Two ticks, because start has already read the trust and the next reading waits for the
         // poll interval.
         g.tickLater(2);
       },
       "granted"},
      {"Settings quit",
       [](Guide& g) {
         g.sim.sim.world().terminate(450);
         // The notice of the quit is queued on the main loop, so without this the controller would
         // not hear of it.
         drainMain();
       },
       "settings_quit"},
      {"Settings' window gone for two seconds",
       [](Guide& g) {
         g.sim.sim.world().write([](orv::sim::WorldState& s) { s.window(10)->onScreen = false; });
         // The window was last seen at start, so three ticks make 1.5 seconds without it and the
         // guide stays; the fourth reaches 2 seconds and closes it.
         g.tickLater(3);
         EXPECT_TRUE(g.exits.empty());
         g.tickLater();
       },
       "settings_closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Guide guide(kScene);
    guide.controller->start();
    c.act(guide);
    EXPECT_EQ(guide.take("perm_guide_closed"),
              (std::vector<Value>{{{"event", "perm_guide_closed"}, {"reason", c.reason}}}));
    // One exit with status 0, so a second finish would show up as a second entry.
    EXPECT_EQ(guide.exits, std::vector<int>{0});
    EXPECT_FALSE(guide.controller->panel()->window().isVisible());
    EXPECT_TRUE(guide.controller->finished());
  }
}

TEST(PermGuideController, NoScreenClosesBeforeAnythingIsMade) {
  Guide guide(kScene);
  // Emptied after the Guide is built but before start, which is where the screens are looked at.
  guide.sim.sim.world().write([](orv::sim::WorldState& s) { s.displays.clear(); });
  guide.controller->start();
  // These are all the lines, so the guide was not reported as shown.
  EXPECT_EQ(guide.lines,
            (std::vector<Value>{{{"event", "perm_guide_closed"}, {"reason", "no_display"}}}));
  EXPECT_EQ(guide.exits, std::vector<int>{0});
  EXPECT_EQ(guide.controller->panel(), nullptr);
}

// No trust reading exists yet at the first tick, so it is made at once and the guide closes before
// show is reached.
TEST(PermGuideController, AnAlreadyTrustedGuideClosesBeforeItShows) {
  Guide guide(kScene);
  guide.sim.sim.world().write([](orv::sim::WorldState& s) { s.grants.accessibility = true; });
  guide.controller->start();
  EXPECT_EQ(guide.lines,
            (std::vector<Value>{{{"event", "perm_guide_closed"}, {"reason", "granted"}}}));
  EXPECT_FALSE(guide.controller->shown());
}

// Differs from a window that was seen and then went away: here none was ever found, so the wait is
// ten seconds instead of two and the reason is another one.
TEST(PermGuideController, NoSettingsWindowWithinTenSeconds) {
  Guide guide(kNoSettingsScene);
  guide.controller->start();
  guide.tickLater(19);
  EXPECT_TRUE(guide.exits.empty());
  guide.tickLater();
  EXPECT_EQ(
      guide.take("perm_guide_closed"),
      (std::vector<Value>{{{"event", "perm_guide_closed"}, {"reason", "settings_not_found"}}}));
}

// The way back from "enable", which a drop does not offer. The tile returns and the panel grows
// from 100 to 208 points.
TEST(PermGuideController, TheNotInListLinkGoesBackToAdd) {
  Guide guide(kScene, guideArgs("accessibility", "enable"));
  guide.controller->start();
  guide.controller->actions().notInList();
  EXPECT_EQ(
      guide.take("perm_guide_state"),
      (std::vector<Value>{{{"event", "perm_guide_state"}, {"state", "add"}, {"by", "user"}}}));
  EXPECT_EQ(guide.panelFrame().size, (orv::desktop::Size{260, 208}));
}

TEST(PermGuideController, AnInvalidCommandIsLogged) {
  Guide guide(kScene);
  guide.controller->start();
  // Passes the parsed value straight in, so this covers the controller's answer to a bad line and
  // not the parsing.
  guide.controller->command(PermGuideCommand::invalid());
  EXPECT_EQ(guide.logs, std::vector<std::string>{"perm-guide: ignored an invalid line on stdin"});
  EXPECT_FALSE(guide.controller->finished());
}

// Fractions are kept, unlike in the placement log, and whole numbers are written as doubles, so 2
// comes out as 2.0. The dump orders the keys by name, not in the order they were given.
TEST(PermGuideFrameJSON, HoldsTheFourNumbers) {
  EXPECT_EQ(orv::json::dump(permGuideFrameJSON(rect(1.5, 2, 260, 208))),
            R"({"height":208.0,"width":260.0,"x":1.5,"y":2.0})");
}

}  // namespace
}  // namespace pilotd
