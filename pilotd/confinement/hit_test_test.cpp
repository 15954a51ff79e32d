// Hit testing on the simulated desktop: the window list as the checks see it, the
// target of a pointer event, the stack at a point, and how long a slow app may keep a
// check reading.
#include "pilotd/confinement/hit_test.h"

#include <gtest/gtest.h>

#include "tests/fakes/pilotd/pointer_desktop.h"

namespace pilotd {
namespace {

using orv::desktop::Point;
using orv::desktop::RunningApp;
using namespace std::chrono_literals;

// Falls back from the bundle id to the name, then to "?", so an app without a bundle id can still
// be told apart: pid 122 of the overlay scene reads "screencapture" and pid 124 "Window Server".
// An absent app reads "none".
std::string bundleOf(const std::optional<RunningApp>& app) {
  if (!app) return "none";
  return app->bundleId.value_or(app->localizedName.value_or("?"));
}

// Order and repeats are kept, so a comparison with an expected list also checks the front-to-back
// order.
std::vector<std::string> bundlesOf(const std::vector<RunningApp>& apps) {
  std::vector<std::string> out;
  for (const RunningApp& app : apps) out.push_back(bundleOf(app));
  return out;
}

// Apps every overlay scene below shares; each case adds its own windows.
std::string overlayScene(const std::string& windows, const std::string& extra = "") {
  // Both arguments are spliced into the JSON as they stand. `windows` is a comma-separated list
  // with no trailing comma, listed front to back; `extra` follows the "front" value and so has to
  // begin with its own comma. Pids 120 and 125 share a bundle id on purpose and differ in their
  // bundle path, which is what the case about CoreServices rests on.
  return R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}}],
    "apps": [
      {"pid": 100, "bundle_id": "com.example.notes", "name": "Notes"},
      {"pid": 120, "bundle_id": "com.apple.notificationcenterui", "name": "Notification Center",
       "bundle_path": "/System/Library/CoreServices/NotificationCenter.app"},
      {"pid": 121, "bundle_id": "com.apple.controlcenter", "name": "Control Center",
       "bundle_path": "/System/Library/CoreServices/ControlCenter.app"},
      {"pid": 122, "name": "screencapture", "executable_path": "/usr/sbin/screencapture"},
      {"pid": 123, "bundle_id": "com.apple.screencaptureui", "name": "Screenshot",
       "bundle_path": "/System/Library/CoreServices/screencaptureui.app"},
      {"pid": 124, "name": "Window Server"},
      {"pid": 125, "bundle_id": "com.apple.notificationcenterui", "name": "Fake Center",
       "bundle_path": "/Applications/NotificationCenter.app"}],
    "windows": [)" +
         windows + R"(], "front": 100)" + extra + "}";
}

// Names no layer, and the cases count on it as the layer-0 window that ends a stack. It spans 0 to
// 600 both ways, so the points (10, 10), (60, 60) and (100, 100) used below lie in it.
constexpr const char* kNotesWindow =
    R"({"number": 1, "pid": 100, "bounds": {"x": 0, "y": 0, "width": 600, "height": 600}})";

// The window itself has the full 1000 by 800 of the display whatever `width` says; `width` sizes
// just the AXGroup inside it. That lets a case keep the window server's view of a full cover while
// the Accessibility element covers half. `more` lands between two JSON members, so a non-empty
// value must end with a comma.
std::string coverOf(int number, int pid, double width, const char* more = "") {
  return R"({"number": )" + std::to_string(number) + R"(, "pid": )" + std::to_string(pid) +
         R"(, "layer": 23, "ax": true, "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800},)" +
         more + R"( "children": [{"role": "AXGroup", "frame": {"x": 0, "y": 0, "width": )" +
         std::to_string(width) + R"(, "height": 800}}]})";
}

TEST(HitTester, OnScreenWindowsLeaveOutTheHelperAndWhatIsNotShown) {
  testing::PointerDesktop d;
  // Two different ways of not being shown: window 14 is minimised, window 16 is marked as off the
  // screen. Neither may appear in the list.
  d.sim.world().write([](orv::sim::WorldState& s) {
    s.window(14)->minimized = true;
    s.window(16)->onScreen = false;
  });
  const std::vector<WinInfo> windows = d.hits(/*selfPid=*/109).onScreenWindows();
  std::vector<pid_t> pids;
  for (const WinInfo& w : windows) pids.push_back(w.pid);
  EXPECT_EQ(pids, (std::vector<pid_t>{111, 100, 102, 101}));
  // One entry is compared whole, so that owner name, layer, alpha and bounds are checked as well
  // as the pid.
  EXPECT_EQ(windows.front(), (WinInfo{111, "Dock", 20, 1.0, {{0, 750}, {1000, 50}}}));
}

TEST(HitTester, TargetAndStackOnTheSharedScene) {
  struct Case {
    const char* name;
    Point at;
    std::string target;
    std::vector<std::string> stack;
  };
  // At (600, 350) Notes' layer-0 window ends the stack, so the app behind it is not listed. The
  // guide's panel at (750, 450) does not end it, and the stack goes on to Mail's window. The bare
  // desktop gives an empty stack and no target.
  const Case cases[] = {
      {"a text area of the front app", {100, 100}, "com.example.notes", {"com.example.notes"}},
      {"the front window over another app's",
       {600, 350},
       "com.example.notes",
       {"com.example.notes"}},
      {"the guide's panel over a window", {750, 450}, "pilotd", {"pilotd", "com.example.mail"}},
      {"a window in the back", {750, 550}, "com.example.mail", {"com.example.mail"}},
      {"the Dock", {500, 775}, "com.apple.dock", {"com.apple.dock"}},
      {"the bare desktop", {960, 700}, "none", {}},
  };
  testing::PointerDesktop d;
  const HitTester hits = d.hits();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bundleOf(hits.pointTargetApp(c.at)), c.target);
    EXPECT_EQ(bundlesOf(hits.windowStackAt(c.at)), c.stack);
  }
}

TEST(HitTester, TheHitCarriesItsWindow) {
  testing::PointerDesktop d;
  const std::optional<AXHit> hit = d.hits().axHitAt({100, 100});
  ASSERT_TRUE(hit);
  // Compares the process instance and not the pid, since a pid can be taken over by another
  // process.
  EXPECT_EQ(hit->app.instance, d.app(100).instance);
  ASSERT_TRUE(hit->window);
  // Reading the title through the returned element shows that it is the window under the point and
  // not just some non-null reference.
  EXPECT_EQ(hit->window->attribute("AXTitle").value,
            orv::desktop::AXValue{std::string("Shopping")});
}

TEST(HitTester, TheHelpersOwnWindowLeavesTheTargetUnknown) {
  testing::PointerDesktop d;
  // Notes stands for the helper itself here.
  const HitTester hits = d.hits(/*selfPid=*/100);
  const ReadDeadline deadline(d.clock);
  // The kind matters here: `noElement` would let the window list name a target, while `failClosed`
  // rules that out, so the next check expects no app.
  EXPECT_EQ(hits.axHitDetail({100, 100}, deadline).kind, AXHitResult::Kind::failClosed);
  EXPECT_FALSE(hits.pointTargetApp({100, 100}));
}

TEST(HitTester, WithoutTheGrantNothingIsKnown) {
  testing::PointerDesktop d;
  d.sim.world().write([](orv::sim::WorldState& s) { s.grants.accessibility = false; });
  EXPECT_EQ(d.hits().axHitDetail({100, 100}, ReadDeadline(d.clock)).kind,
            AXHitResult::Kind::failClosed);
  EXPECT_FALSE(d.hits().pointTargetApp({100, 100}));
  // The stack comes from the window server's list, so it still names Notes while the Accessibility
  // grant is missing.
  EXPECT_EQ(bundlesOf(d.hits().windowStackAt({100, 100})),
            (std::vector<std::string>{"com.example.notes"}));
}

TEST(HitTester, OverlaysAndRecorders) {
  // Target and stack are expected separately because they come from different sources and may
  // rightly differ for the same point.
  struct Case {
    const char* name;
    std::string windows;
    Point at;
    std::string target;
    std::vector<std::string> stack;
  };
  const std::string notes = kNotesWindow;
  // With a group 1000 wide, Notification Center is looked through and Notes is the target. With
  // 500, the point at x 100 still hits the group, so Notification Center is the target, yet its
  // window covers the display and stays out of the stack. In the second case window 30 is left out
  // but window 31, 600 by 600, counts, so the stack names Notification Center while the target is
  // unknown. For the recorder, `click_through` changes the target and leaves the stack as it is.
  const Case cases[] = {
      {"Notification Center covering the display above a window",
       coverOf(30, 120, 1000) + "," + notes,
       {100, 100},
       "com.example.notes",
       {"com.example.notes"}},
      {"the layer-0 window below is Notification Center's own",
       coverOf(30, 120, 1000) +
           R"(, {"number": 31, "pid": 120, "bounds": {"x": 0, "y": 0, "width": 600, "height": 600}})",
       {100, 100},
       "none",
       {"com.apple.notificationcenterui"}},
      {"an overlay element over half the display is no pass-through",
       coverOf(30, 120, 500) + "," + notes,
       {100, 100},
       "com.apple.notificationcenterui",
       {"com.example.notes"}},
      {"the same bundle id outside CoreServices never passes input through",
       coverOf(30, 125, 1000) + "," + notes,
       {100, 100},
       "com.apple.notificationcenterui",
       {"com.apple.notificationcenterui", "com.example.notes"}},
      {"a small Control Center window stays in the stack",
       R"({"number": 32, "pid": 121, "layer": 25, "bounds": {"x": 50, "y": 50, "width": 100, "height": 30}},)" +
           notes,
       {60, 60},
       "com.apple.controlcenter",
       {"com.apple.controlcenter", "com.example.notes"}},
      {"a window server window is left out of the stack",
       R"({"number": 33, "pid": 124, "layer": 25, "bounds": {"x": 50, "y": 50, "width": 100, "height": 30}},)" +
           notes,
       {60, 60},
       "Window Server",
       {"com.example.notes"}},
      {"a recorder's window is looked through",
       R"({"number": 34, "pid": 122, "layer": 25, "click_through": true,
           "bounds": {"x": 50, "y": 50, "width": 100, "height": 30}},)" +
           notes,
       {60, 60}, "com.example.notes", {"com.example.notes"}},
      {"so is the screenshot agent's",
       R"({"number": 35, "pid": 123, "layer": 25, "click_through": true,
           "bounds": {"x": 50, "y": 50, "width": 100, "height": 30}},)" +
           notes,
       {60, 60}, "com.example.notes", {"com.example.notes"}},
      {"a recorder's window that takes input is the target, but never in the stack",
       R"({"number": 34, "pid": 122, "layer": 25, "bounds": {"x": 50, "y": 50, "width": 100, "height": 30}},)" +
           notes,
       {60, 60}, "screencapture", {"com.example.notes"}},
      {"a transparent Control Center window over the display",
       R"({"number": 36, "pid": 121, "layer": 25, "alpha": 0,
           "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}},)" +
           notes,
       {60, 60}, "com.example.notes", {"com.example.notes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PointerDesktop d(overlayScene(c.windows));
    const HitTester hits = d.hits();
    EXPECT_EQ(bundleOf(hits.pointTargetApp(c.at)), c.target);
    EXPECT_EQ(bundlesOf(hits.windowStackAt(c.at)), c.stack);
  }
}

TEST(HitTester, ThroughAnOverlayTheHitNamesTheWindowBelow) {
  // The hit lands on the overlay, so the window has to be looked up among Notes' own. "Back" spans
  // 0 to 900 by 0 to 700 and holds (100, 100); "Small" starts at (700, 600) and does not.
  testing::PointerDesktop d(overlayScene(
      coverOf(30, 120, 1000) + "," +
      R"({"number": 2, "pid": 100, "title": "Back", "bounds": {"x": 0, "y": 0, "width": 900, "height": 700}},
         {"number": 1, "pid": 100, "title": "Small", "bounds": {"x": 700, "y": 600, "width": 100, "height": 100}})"));
  const std::optional<AXHit> hit = d.hits().axHitAt({100, 100});
  ASSERT_TRUE(hit);
  EXPECT_EQ(bundleOf(hit->app), "com.example.notes");
  ASSERT_TRUE(hit->window);
  EXPECT_EQ(hit->window->attribute("AXTitle").value, orv::desktop::AXValue{std::string("Back")});
}

TEST(HitTester, WithNothingHitTheFrontAppMustOwnTheWholeStack) {
  // Makes the hit test fail over the whole display, which leaves the window list as the one source
  // for the target. The leading comma is needed because the text follows the "front" value.
  const std::string noElement =
      R"(, "ax_hits": [{"rect": {"x": 0, "y": 0, "width": 1000, "height": 800}, "error": -25212}])";
  struct Case {
    const char* name;
    std::string windows;
    pid_t front;
    std::string target;
  };
  const std::string notes = kNotesWindow;
  // Each added panel is 50 by 50 at the origin and so lies over the point (10, 10). One panel of
  // another owner is enough to lose the target, even the window server's, which `windowStackAt`
  // would leave out; the recorder's is the exception.
  const Case cases[] = {
      {"the front app's window", notes, 100, "com.example.notes"},
      {"its panel above its window",
       R"({"number": 2, "pid": 100, "layer": 3, "bounds": {"x": 0, "y": 0, "width": 50, "height": 50}},)" +
           notes,
       100, "com.example.notes"},
      {"the app is not in front", notes, 0, "none"},
      {"another app's panel above it",
       R"({"number": 2, "pid": 121, "layer": 3, "bounds": {"x": 0, "y": 0, "width": 50, "height": 50}},)" +
           notes,
       100, "none"},
      {"a window server window above it",
       R"({"number": 2, "pid": 124, "layer": 3, "bounds": {"x": 0, "y": 0, "width": 50, "height": 50}},)" +
           notes,
       100, "none"},
      {"a recorder's window above it is looked through",
       R"({"number": 2, "pid": 122, "layer": 25, "bounds": {"x": 0, "y": 0, "width": 50, "height": 50}},)" +
           notes,
       100, "com.example.notes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PointerDesktop d(overlayScene(c.windows, noElement));
    // The scene already puts pid 100 in front, so 0 is the one value that changes anything;
    // another pid in a case would have no effect.
    if (c.front == 0) d.sim.world().write([](orv::sim::WorldState& s) { s.front = 0; });
    EXPECT_EQ(bundleOf(d.hits().pointTargetApp({10, 10})), c.target);
  }
}

TEST(HitTester, AnAppThatDoesNotAnswerIsJudgedByTheWindowList) {
  std::string scene = overlayScene(kNotesWindow);
  // 16 is the length of the text searched for, closing brace included. That text must match the
  // scene's JSON to the letter: if it is not found, `replace` throws.
  scene.replace(scene.find(R"("name": "Notes"})"), 16, R"("name": "Notes", "unresponsive": true})");
  testing::PointerDesktop d(scene);
  // One deadline serves the three calls below, so their waiting adds up. With a deadline for each
  // call, the total would not stop at the budget.
  const ReadDeadline deadline(d.clock);
  const auto start = d.clock.now();
  EXPECT_EQ(d.hits().axHitDetail({10, 10}, deadline).kind, AXHitResult::Kind::noElement);
  // The equality is exact because the time is read from the desktop's own clock, which moves on by
  // 500 ms for the unanswered hit test.
  EXPECT_EQ(d.clock.now() - start, 500ms);
  // The hit test again finds nothing, but Notes is in front and owns the whole stack, so the
  // window list can name it.
  EXPECT_EQ(bundleOf(d.hits().pointTargetApp({10, 10}, deadline)), "com.example.notes");
  EXPECT_EQ(d.clock.now() - start, kPointJudgementBudget);
  // The time is spent: nothing more is asked, and the target is unknown.
  EXPECT_EQ(d.hits().axHitDetail({10, 10}, deadline).kind, AXHitResult::Kind::failClosed);
  EXPECT_EQ(d.clock.now() - start, kPointJudgementBudget);
}

TEST(HitTester, ASlowAppCannotKeepTheCheckReadingPastItsTime) {
  // Behind the overlay, an app whose every Accessibility call takes 300 ms lists ten
  // windows elsewhere before the one under the point: read one by one (minimised?
  // position? size?), they would take 9.3 s.
  std::string windows = coverOf(30, 120, 1000);
  // These windows span 700 to 750 and miss the point (100, 100). Notes' matching window is added
  // after them, so a lookup in order has to get past ten misses first.
  for (int i = 0; i < 10; ++i) {
    windows += R"(, {"number": )" + std::to_string(40 + i) +
               R"(, "pid": 100, "bounds": {"x": 700, "y": 700, "width": 50, "height": 50}})";
  }
  windows += ", " + std::string(kNotesWindow);
  std::string scene = overlayScene(windows);
  scene.replace(scene.find(R"("name": "Notes"})"), 16, R"("name": "Notes", "ax_latency_ms": 300})");
  testing::PointerDesktop d(scene);
  const auto start = d.clock.now();
  // This form takes no deadline and starts one of its own, which is the budget checked below.
  const std::optional<AXHit> hit = d.hits().axHitAt({100, 100});
  const auto took = d.clock.now() - start;
  ASSERT_TRUE(hit);
  EXPECT_EQ(bundleOf(hit->app), "com.example.notes");
  // Running out of time costs the hit its window but not its app, so callers must be ready for a
  // null window in a valid hit.
  EXPECT_FALSE(hit->window) << "the window could not be found in time";
  // The extra 300 ms leaves room for one slow call that was already under way when the budget ran
  // out.
  EXPECT_LE(took, kPointJudgementBudget + 300ms);
}

}  // namespace
}  // namespace pilotd
