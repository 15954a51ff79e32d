// Main-display tests and the focused window's frame.
#include "pilotd/core/display_info.h"

#include <gtest/gtest.h>

#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::desktop::Rect;

// The confinement tests' desktop: a 1000 x 800 main display with a second one to its
// right, where app 101 has its window.
struct Desk : orv::test::SimFixture {
  Desk() : SimFixture(orv::test::sceneFile("confinement.json")) {}
  [[nodiscard]] orv::desktop::ProcessInstance instance(pid_t pid) const {
    return desktop.workspace.runningApp(pid)->instance;
  }
};

TEST(DisplayInfo, MainDisplayAndVisibleArea) {
  Desk d;
  EXPECT_EQ(mainDisplayAX(d.desktop.displays), (Rect{{0, 0}, {1000, 800}}));
  EXPECT_EQ(mainVisibleAX(d.desktop.displays), (Rect{{0, 25}, {1000, 725}}));
  struct Case {
    Rect rect;
    bool on;
    bool partly;
  };
  const Case cases[] = {
      {{{999.5, 100}, {600, 400}}, false, true},  // a 0.5 pt sliver
      {{{999, 799}, {600, 400}}, true, true},     // 1 x 1 pt
      {{{1000, 50}, {600, 400}}, false, false},   // touching the edge only
      {{{1100, 50}, {600, 400}}, false, false},
      {{{-500, -500}, {400, 400}}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rect.origin.x);
    EXPECT_EQ(onMainDisplay(d.desktop.displays, c.rect), c.on);
    EXPECT_EQ(partlyOnMainDisplay(d.desktop.displays, c.rect), c.partly);
  }
}

TEST(DisplayInfo, FocusedWindowAndItsFallbacks) {
  Desk d;
  const auto window = focusedWindow(d.desktop, d.instance(101));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->frame, (Rect{{1100, 50}, {600, 400}}));
  EXPECT_EQ(frontWindowFrame(d.desktop, 100), (Rect{{50, 60}, {600, 400}}));
  EXPECT_FALSE(frontWindowFrame(d.desktop, 104));  // no window at all
  d.sim.world().write([](orv::sim::WorldState& s) { s.grants.accessibility = false; });
  EXPECT_FALSE(focusedWindow(d.desktop, d.instance(101)));
}

}  // namespace
}  // namespace pilotd
