// The simulated facilities: window list options, screens, workspace activation, and
// opening a desktop from the environment.
#include "platform/sim/sim_desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/sim/scene.h"
#include "tests/support/sim_fixture.h"

namespace orv::sim {
namespace {

using namespace desktop;

// Front to back: a layer-20 bar, the front app's window, a minimised window, the
// other app's window, and a desktop element.
constexpr const char* kScene = R"({
  "displays": [
    {"id": 1, "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800},
     "visible_frame": {"x": 0, "y": 25, "width": 1000, "height": 700}},
    {"id": 2, "bounds": {"x": 1000, "y": 100, "width": 500, "height": 400}}
  ],
  "apps": [
    {"pid": 10, "bundle_id": "com.example.a", "name": "A"},
    {"pid": 20, "bundle_id": "com.example.b", "name": "B"},
    {"pid": 30, "name": "Bar", "activation_policy": "accessory"},
    {"pid": 40, "bundle_id": "com.example.ghost", "activation_policy": "prohibited"}
  ],
  "windows": [
    {"number": 5, "pid": 30, "layer": 20, "bounds": {"x": 0, "y": 750, "width": 1000, "height": 50}},
    {"number": 1, "pid": 10, "title": "A1", "bounds": {"x": 10, "y": 10, "width": 300, "height": 300}},
    {"number": 2, "pid": 10, "title": "A2", "minimized": true, "bounds": {"x": 20, "y": 20, "width": 300, "height": 300}},
    {"number": 3, "pid": 20, "title": "B1", "bounds": {"x": 30, "y": 30, "width": 300, "height": 300}},
    {"number": 4, "pid": 30, "layer": -100, "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}}
  ],
  "front": 10
})";

// Reduces a list to its window numbers, so that one comparison checks both membership and order.
// value() throws when the list or a number is missing, which fails the test instead of comparing a
// default.
std::vector<WindowId> numbers(const std::optional<std::vector<WindowInfo>>& list) {
  std::vector<WindowId> out;
  for (const auto& w : list.value()) out.push_back(w.number.value());
  return out;
}

class SimDesktopTest : public ::testing::Test {
 protected:
  // The scene is loaded afresh for each test, so writes to the world do not carry over. The
  // references below point into fixture_, which must therefore stay declared before them.
  SimDesktopTest() : fixture_(kScene) {}
  test::SimFixture fixture_;
  test::FakeClock& clock_ = fixture_.clock;
  SimDesktop& sim_ = fixture_.sim;
  Desktop& d_ = fixture_.desktop;
};

// Runs each option combination against the same five windows, without changing the world between
// cases.
TEST_F(SimDesktopTest, WindowListOptions) {
  struct Case {
    const char* name;
    std::uint32_t options;
    WindowId relativeTo;
    std::vector<WindowId> expected;
  };
  // Window 2 is minimised, so it is missing wherever only shown windows count, yet "one window"
  // still finds it. Window 4 has layer -100 and goes only when desktop elements are excluded. For
  // "below and including" window 1, the reference is index 1 and indexes 2 to 4 lie below it;
  // dropping window 2 leaves 1, 3, 4.
  const Case cases[] = {
      {"all", kWindowListOptionAll, 0, {5, 1, 2, 3, 4}},
      {"on screen", kWindowListOptionOnScreenOnly, 0, {5, 1, 3, 4}},
      {"on screen, no desktop",
       kWindowListOptionOnScreenOnly | kWindowListExcludeDesktopElements,
       0,
       {5, 1, 3}},
      {"all, no desktop", kWindowListExcludeDesktopElements, 0, {5, 1, 2, 3}},
      {"one window", kWindowListOptionIncludingWindow, 2, {2}},
      {"unknown window", kWindowListOptionIncludingWindow, 99, {}},
      {"above", kWindowListOptionOnScreenAboveWindow, 3, {5, 1}},
      {"below and including",
       kWindowListOptionOnScreenBelowWindow | kWindowListOptionIncludingWindow,
       1,
       {1, 3, 4}},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure message, as the expectation itself is the same line for
    // every row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(numbers(d_.windows.copyWindowInfo(c.options, c.relativeTo)), c.expected);
  }
}

TEST_F(SimDesktopTest, WindowEntries) {
  auto list = d_.windows.copyWindowInfo(kWindowListOptionAll, 0).value();
  // With all windows listed in scene order, index 1 is window 1 and index 2 is the minimised
  // window 2.
  const WindowInfo& a1 = list[1];
  EXPECT_EQ(a1.ownerPid, 10);
  EXPECT_EQ(a1.ownerName, "A");
  EXPECT_EQ(a1.layer, 0);
  EXPECT_EQ(a1.name, "A1");
  EXPECT_EQ(a1.onScreen, true);
  EXPECT_EQ(a1.bounds, (Rect{{10, 10}, {300, 300}}));
  EXPECT_FALSE(list[2].onScreen);  // minimised: the key is absent
  // Other apps' titles need the screen-capture grant.
  sim_.world().write([](WorldState& s) { s.grants.screenRecording = false; });
  // The list is fetched again because the entries already held are copies and keep the title they
  // were given under the grant.
  EXPECT_FALSE(d_.windows.copyWindowInfo(kWindowListOptionAll, 0).value()[1].name);
}

TEST_F(SimDesktopTest, DisplaysAndScreens) {
  EXPECT_EQ(d_.displays.mainDisplayId(), 1U);
  EXPECT_EQ(d_.displays.bounds(2), (Rect{{1000, 100}, {500, 400}}));
  // No display has id 9, so the default Rect comes back.
  EXPECT_EQ(d_.displays.bounds(9), Rect{});
  // Display 1 exists, but the scene gives it no pixel size.
  EXPECT_FALSE(d_.displays.modePixelSize(1));
  // Display 2 spans x from 1000 to 1500 and y from 100 to 500, so it alone holds this point.
  EXPECT_EQ(d_.displays.displaysAtPoint({1200, 200}, 4).value(), std::vector<DisplayId>{2});
  EXPECT_TRUE(d_.displays.displaysAtPoint({-5, -5}, 4).value().empty());
  auto screens = d_.displays.screens();
  ASSERT_EQ(screens.size(), 2U);
  // AppKit coordinates: y measured upwards from the main display's bottom edge.
  EXPECT_EQ(screens[0].frame, (Rect{{0, 0}, {1000, 800}}));
  // The visible frame starts 25 below the top and is 700 high, so its bottom edge is 800 - 25 -
  // 700 = 75 above the main display's bottom.
  EXPECT_EQ(screens[0].visibleFrame, (Rect{{0, 75}, {1000, 700}}));
  // The second display is flipped against the main display's height, not its own: 800 - 100 - 400
  // = 300.
  EXPECT_EQ(screens[1].frame, (Rect{{1000, 300}, {500, 400}}));
}

TEST_F(SimDesktopTest, ActivationMovesTheFrontAndTellsObservers) {
  std::vector<pid_t> seen;
  auto token =
      d_.workspace.addActivationObserver([&](const RunningApp& app) { seen.push_back(app.pid()); });
  // The instance is taken from a lookup because activate compares more than the pid, as the stale
  // case further down shows.
  auto b = d_.workspace.runningApp(20).value();
  EXPECT_FALSE(b.active);
  EXPECT_TRUE(d_.workspace.activate(b.instance, kActivateNone));
  EXPECT_EQ(d_.workspace.frontmostApp()->pid(), 20);
  EXPECT_TRUE(d_.workspace.runningApp(20)->active);
  // One activation produces exactly one notice, for the app that came to the front.
  EXPECT_EQ(seen, std::vector<pid_t>{20});
  // B's window now leads the normal windows; the bar of layer 20 stays above it.
  EXPECT_EQ(numbers(d_.windows.copyWindowInfo(kWindowListOptionOnScreenOnly, 0)),
            (std::vector<WindowId>{5, 3, 1, 4}));

  auto ghost = d_.workspace.runningApp(40).value();
  EXPECT_FALSE(
      d_.workspace.activate(ghost.instance, kActivateNone));      // prohibited apps never activate
  EXPECT_FALSE(d_.workspace.activate({20, 999}, kActivateNone));  // a stale instance
  d_.workspace.removeActivationObserver(token);
  // Activation still succeeds after the observer is removed, but the count of notices stays at
  // one.
  EXPECT_TRUE(d_.workspace.activate(d_.workspace.runningApp(10)->instance, kActivateNone));
  EXPECT_EQ(seen.size(), 1U);
}

TEST_F(SimDesktopTest, TerminatedAppsLeaveTheWorkspace) {
  // Process 10 is the front app. Ending it leaves no front app at all; none of the others is
  // promoted.
  ASSERT_TRUE(sim_.world().terminate(10));
  EXPECT_FALSE(d_.workspace.frontmostApp());
  EXPECT_FALSE(d_.workspace.runningApp(10));
  // Four apps less the ended one leaves three, including the prohibited app, which is listed
  // although it cannot be activated.
  EXPECT_EQ(d_.workspace.runningApps().size(), 3U);
  // Both windows of process 10 are gone, the minimised one too, and the rest keep their order.
  EXPECT_EQ(numbers(d_.windows.copyWindowInfo(kWindowListOptionAll, 0)),
            (std::vector<WindowId>{5, 3, 4}));
}

// Sets or clears an environment variable for one test.
class ScopedEnv {
 public:
  // A null value clears the variable. Only the name's pointer is kept, so the name must outlive
  // this object; string literals do.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // The variable ends up unset, whatever it held before the constructor ran.
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

TEST(OpenSimDesktop, FromTheEnvironment) {
  test::FakeClock clock;
  // Keeps a descriptor inherited from the surrounding environment from starting a control channel
  // in the cases below.
  ScopedEnv noCtl("ORV_DESKTOP_SIM_CTL_FD", nullptr);
  {
    ScopedEnv scene("ORV_DESKTOP_SIM_SCENE", nullptr);
    auto r = openSimDesktop(clock);
    ASSERT_TRUE(r.desktop) << r.error;
    EXPECT_EQ(r.desktop->desktop().workspace.frontmostApp()->bundleId, "com.apple.Safari");
  }
  const std::string path = ::testing::TempDir() + "sim_scene.json";
  // The temporary stream closes at the end of the statement, so the whole scene is on disk before
  // openSimDesktop reads it.
  std::ofstream(path) << kScene;
  {
    ScopedEnv scene("ORV_DESKTOP_SIM_SCENE", path.c_str());
    auto r = openSimDesktop(clock);
    ASSERT_TRUE(r.desktop) << r.error;
    EXPECT_EQ(r.desktop->desktop().workspace.frontmostApp()->bundleId, "com.example.a");
  }
  // Valid JSON with a wrong type, so the file is read and the failure comes from checking the
  // scene.
  std::ofstream(path) << R"({"displays": 1})";
  {
    ScopedEnv scene("ORV_DESKTOP_SIM_SCENE", path.c_str());
    auto r = openSimDesktop(clock);
    EXPECT_FALSE(r.desktop);
    EXPECT_EQ(r.error, "desktop scene " + path + ": scene.displays: must be a list");
  }
  {
    ScopedEnv scene("ORV_DESKTOP_SIM_SCENE", "/nonexistent/scene.json");
    EXPECT_EQ(openSimDesktop(clock).error, "cannot read the desktop scene /nonexistent/scene.json");
  }
  {
    ScopedEnv scene("ORV_DESKTOP_SIM_SCENE", nullptr);
    // The built-in scene parses, so the error can only come from the descriptor check that follows
    // it.
    ScopedEnv ctl("ORV_DESKTOP_SIM_CTL_FD", "three");
    EXPECT_EQ(openSimDesktop(clock).error, "ORV_DESKTOP_SIM_CTL_FD is not a descriptor: three");
  }
}

}  // namespace
}  // namespace orv::sim
