// Finding the System Settings window: the pure choice among window-list entries, and
// the search over the simulated desktop's window server.
#include "pilotd/consent/settings_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::desktop::Rect;

// Tests the choice of the Settings window on hand-made lists, then the whole search on a simulated
// desktop. The lists isolate one rule at a time: size, visibility, layer, owner and ties. The
// scenes check what the lists cannot, namely that the search recognises Settings by bundle id and
// leaves out windows that are not on screen. This helper keeps the expected frames short, as x, y,
// width, height.
Rect rect(double x, double y, double w, double h) {
  return {{x, y}, {w, h}};
}

TEST(LargestSettingsWindow, TheLargestOrdinaryVisibleWindowOfSettings) {
  // Two pids count as Settings, so a tie can be tried between windows of different processes.
  const std::set<std::int32_t> settings = {450, 451};
  // Its area is 800 * 600 = 480,000. The tie cases use 600 by 800, which has the same area but a
  // different frame, so the result shows which window was taken.
  const PermGuideWin main{450, 0, rect(100, 100, 800, 600), 1};
  // Where a case pairs main with a window of 2000 by 2000, that window would win on area,
  // 4,000,000 against 480,000, if the rule under test did not exclude it.
  const struct {
    const char* name;
    std::vector<PermGuideWin> wins;
    std::optional<Rect> found;
  } cases[] = {
      {"one window", {main}, main.bounds},
      {"the larger of two", {{450, 0, rect(0, 0, 300, 300), 1}, main}, main.bounds},
      {"of equal areas the first", {main, {451, 0, rect(0, 0, 600, 800), 1}}, main.bounds},
      {"of equal areas the first, the other way round",
       {{451, 0, rect(0, 0, 600, 800), 1}, main},
       rect(0, 0, 600, 800)},
      {"49 points wide is too narrow", {{450, 0, rect(0, 0, 49, 2000), 1}, main}, main.bounds},
      {"49 points high is too low", {{450, 0, rect(0, 0, 2000, 49), 1}, main}, main.bounds},
      {"50 by 50 is enough", {{450, 0, rect(0, 0, 50, 50), 1}}, rect(0, 0, 50, 50)},
      {"alpha 0.01 is invisible", {{450, 0, rect(0, 0, 2000, 2000), 0.01}, main}, main.bounds},
      {"alpha just above 0.01 is visible",
       {{450, 0, rect(0, 0, 60, 60), 0.011}},
       rect(0, 0, 60, 60)},
      {"layer 3 is no ordinary window", {{450, 3, rect(0, 0, 2000, 2000), 1}, main}, main.bounds},
      {"another process", {{999, 0, rect(0, 0, 2000, 2000), 1}, main}, main.bounds},
      {"nothing qualifies", {{999, 0, rect(0, 0, 2000, 2000), 1}}, std::nullopt},
      {"no windows", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(largestSettingsWindow(c.wins, settings), c.found);
  }
  // With no Settings pids even a window that passes the other tests is not chosen.
  EXPECT_EQ(largestSettingsWindow(std::vector<PermGuideWin>{main}, {}), std::nullopt);
}

// System Settings (450 and a second process of it, 451) among windows that must not be
// taken for it: an app merely named like it, a floating panel, an invisible, an
// off-screen, a minimised and a narrow window of it, and a desktop element.
constexpr const char* kSettingsScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080},
                "visible_frame": {"x": 0, "y": 25, "width": 1920, "height": 1055}}],
  "apps": [
    {"pid": 450, "bundle_id": "com.apple.systempreferences", "name": "System Settings"},
    {"pid": 451, "bundle_id": "com.apple.systempreferences", "name": "System Settings"},
    {"pid": 460, "bundle_id": "com.apple.Notes", "name": "Notes"},
    {"pid": 470, "bundle_id": "com.example.fake", "name": "System Settings"}
  ],
  "windows": [
    {"number": 1, "pid": 470, "title": "Privacy", "bounds": {"x": 0, "y": 0, "width": 1500, "height": 900}},
    {"number": 2, "pid": 450, "layer": 3, "bounds": {"x": 0, "y": 0, "width": 1400, "height": 900}},
    {"number": 3, "pid": 450, "alpha": 0, "bounds": {"x": 0, "y": 0, "width": 1300, "height": 900}},
    {"number": 4, "pid": 450, "on_screen": false, "bounds": {"x": 0, "y": 0, "width": 1200, "height": 900}},
    {"number": 5, "pid": 450, "minimized": true, "bounds": {"x": 0, "y": 0, "width": 1100, "height": 900}},
    {"number": 6, "pid": 450, "bounds": {"x": 300, "y": 300, "width": 49, "height": 900}},
    {"number": 7, "pid": 450, "title": "Privacy & Security", "bounds": {"x": 100, "y": 100, "width": 800, "height": 600}},
    {"number": 8, "pid": 451, "bounds": {"x": 200, "y": 150, "width": 600, "height": 800}},
    {"number": 9, "pid": 460, "title": "Notes", "bounds": {"x": 0, "y": 0, "width": 1900, "height": 1000}},
    {"number": 10, "pid": 450, "layer": -1, "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080}}
  ]
})";

TEST(CurrentSettingsWindow, FindsTheSettingsWindowOnTheSimulatedDesktop) {
  orv::test::SimFixture fixture(kSettingsScene);
  // Windows 7 and 8 both cover 480,000 square points, from two Settings processes, and the answer
  // is window 7, so the search keeps the list's order when it hands the windows on. The larger
  // windows drop out for other reasons: 1 and 9 belong to other bundle ids, 2 and 10 are not on
  // layer 0, 3 has alpha 0, and 4 and 5 are off screen or minimised.
  EXPECT_EQ(currentSettingsWindow(fixture.desktop.windows, fixture.desktop.workspace),
            rect(100, 100, 800, 600));
}

TEST(CurrentSettingsWindow, FindsNothingWithoutSettings) {
  // The window is large, visible and on the ordinary layer, and its app is named System Settings.
  // Only the bundle id differs, so a search that went by the name would wrongly find it.
  orv::test::SimFixture fixture(R"({
    "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080}}],
    "apps": [{"pid": 470, "bundle_id": "com.example.fake", "name": "System Settings"}],
    "windows": [{"number": 1, "pid": 470, "bounds": {"x": 0, "y": 0, "width": 800, "height": 600}}]
  })");
  EXPECT_EQ(currentSettingsWindow(fixture.desktop.windows, fixture.desktop.workspace),
            std::nullopt);
}

}  // namespace
}  // namespace pilotd
