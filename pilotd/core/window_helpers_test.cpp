// Tests of the window helpers over a simulated desktop: window ids of Accessibility
// windows (twins told apart by title), an app's window by id or its main window, the
// scale factor under a rectangle and the window dictionary.
#include "pilotd/core/window_helpers.h"

#include <gtest/gtest.h>

#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::desktop::AXElementRef;
using orv::desktop::Rect;

// Display 1 is 1440 points over 2880 pixels; display 2 has no readable mode. App 10 has
// two windows with one frame (Twin A behind Twin B) and a third one; app 20 has none.
constexpr const char* kScene = R"({
  "displays": [
    {"id": 1, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900},
     "pixel_width": 2880, "pixel_height": 1800},
    {"id": 2, "bounds": {"x": 1440, "y": 0, "width": 1000, "height": 800}},
    {"id": 3, "bounds": {"x": 0, "y": 900, "width": 1000, "height": 800},
     "pixel_width": 1000, "pixel_height": 800}
  ],
  "apps": [{"pid": 10, "bundle_id": "com.example.a", "name": "A"},
           {"pid": 20, "bundle_id": "com.example.b", "name": "B"}],
  "windows": [
    {"number": 31, "pid": 10, "title": "Other", "bounds": {"x": 100, "y": 950, "width": 300, "height": 200}},
    {"number": 32, "pid": 10, "title": "Twin B", "bounds": {"x": 50, "y": 50, "width": 400, "height": 300}},
    {"number": 33, "pid": 10, "title": "Twin A", "bounds": {"x": 51, "y": 49, "width": 400, "height": 301}}
  ]
})";

class WindowHelpersTest : public ::testing::Test {
 protected:
  WindowHelpersTest() : fixture_(kScene) {}
  orv::desktop::RunningApp app(pid_t pid) { return *d_.workspace.runningApp(pid); }
  orv::test::SimFixture fixture_;
  orv::test::FakeClock& clock_ = fixture_.clock;
  orv::sim::SimDesktop& sim_ = fixture_.sim;
  orv::desktop::Desktop& d_ = fixture_.desktop;
};

TEST_F(WindowHelpersTest, WindowIdsAndLookups) {
  struct Case {
    std::int64_t id;
    std::string title;  // "" for no window
  };
  const Case cases[] = {{31, "Other"}, {32, "Twin B"}, {33, "Twin A"},
                        {0, "Other"},  {-4, "Other"},  {99, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const AXElementRef w = appWindow(d_, app(10), c.id);
    if (c.title.empty()) {
      EXPECT_EQ(w, nullptr);
      continue;
    }
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(isAXWindow(w));
    const orv::json::Value info = windowInfo(d_, w, 10);
    EXPECT_EQ(info["title"], c.title);
    if (c.id > 0) {
      EXPECT_EQ(info["window_id"], c.id);
    }
  }
  EXPECT_EQ(appWindow(d_, app(20), 0), nullptr);
}

TEST_F(WindowHelpersTest, WindowInfo) {
  const orv::json::Value info = windowInfo(d_, appWindow(d_, app(10), 32), 10);
  EXPECT_EQ(info, (orv::json::Value{{"window_id", 32},
                                    {"title", "Twin B"},
                                    {"x", 50.0},
                                    {"y", 50.0},
                                    {"width_points", 400.0},
                                    {"height_points", 300.0},
                                    {"scale_factor", 2.0}}));
}

TEST_F(WindowHelpersTest, ScaleFactor) {
  struct Case {
    std::string name;
    Rect rect;
    double want;
  };
  const Case cases[] = {
      {"2880 pixels over 1440 points", {{100, 100}, {200, 200}}, 2.0},
      {"a display of scale 1", {{100, 1000}, {100, 100}}, 1.0},
      {"no readable mode: the main display's", {{1500, 100}, {100, 100}}, 2.0},
      {"centre on no display: the main display's", {{5000, 5000}, {10, 10}}, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scaleFactor(d_.displays, c.rect), c.want);
  }
}

// When the main display's mode cannot be read, its factor is what the geometry of
// status replies reports for it: pixels taken as the bounds' points, so 1.
TEST(ScaleFactorFallback, MainDisplayWithoutMode) {
  constexpr const char* kNoModeScene = R"({
    "displays": [
      {"id": 1, "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}},
      {"id": 2, "bounds": {"x": 1000, "y": 0, "width": 1000, "height": 800}}
    ]
  })";
  orv::test::FakeClock clock;
  orv::sim::SimDesktop sim(orv::test::sceneState(kNoModeScene), clock);
  const orv::desktop::Desktop d = sim.desktop();
  struct Case {
    std::string name;
    Rect rect;
  };
  const Case cases[] = {
      {"on the main display", {{100, 100}, {100, 100}}},
      {"on a display without mode", {{1500, 100}, {100, 100}}},
      {"centre on no display", {{5000, 5000}, {10, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scaleFactor(d.displays, c.rect), 1.0);
  }
}

TEST(WindowRoles, Tests) {
  EXPECT_TRUE(isWindowRole("AXWindow"));
  EXPECT_FALSE(isWindowRole("AXSheet"));
  EXPECT_TRUE(walkSkipsRole("AXMenuBar"));
  EXPECT_FALSE(walkSkipsRole("AXMenuBarItem"));
}

}  // namespace
}  // namespace pilotd
