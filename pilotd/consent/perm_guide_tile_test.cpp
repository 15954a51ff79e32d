// The guide's app tile in a guide panel on the simulated desktop: a drag starts once
// the pointer has moved 3 points from the press, a click does nothing, the tile is hit
// wherever it is pressed, and the drag's end comes back through the panel.
#include "pilotd/consent/perm_guide_tile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "pilotd/consent/perm_guide_panel.h"
#include "pilotd/consent/perm_guide_rules.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::desktop::EventType;
using orv::desktop::Point;
using orv::desktop::Rect;
using orv::desktop::WindowEvent;

// Each scenario gets its own simulated desktop, guide panel and tile, and calls the tile's mouse
// handlers directly with hand-made events. Both drag callbacks append to one list of strings, so a
// test can check what happened and in which order. The end of a drag is fed in at the panel, not
// at the tile, which covers the way back as well.
constexpr const char* kScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080}}]
})";

WindowEvent mouse(EventType type, Point inWindow) {
  return {.type = type, .locationInWindow = inWindow};
}

struct TileInPanel {
  TileInPanel() : sim(kScene) {
    panel = makePermGuidePanel(sim.desktop.panels, sim.clock);
    // Flipped, so y grows downward and the tile starts 36 points below the top edge.
    auto content = std::make_shared<orv::panel_kit::View>(Rect{{0, 0}, {260, 208}}, true);
    tile = std::make_shared<PermGuideTile>(Rect{{12, 36}, {236, 84}}, "/Applications/Foo.app",
                                           PermGuideIcon{.letter = "F"}, "Foo");
    // The callbacks capture this, so a TileInPanel must stay where it was built; a copy or move
    // would leave them writing to the old object.
    tile->onDragBegan = [this] { events.push_back("began"); };
    tile->onDragEnded = [this](std::uint64_t operation, Point at) {
      events.push_back("ended " + std::to_string(operation) + " at " +
                       std::to_string(static_cast<int>(at.x)) + "," +
                       std::to_string(static_cast<int>(at.y)));
    };
    content->addSubview(tile);
    // This puts the tile in a panel. Without one, mouseDragged returns before it calls
    // onDragBegan.
    panel->setContentView(content);
  }
  // Declared first because the panel is made from its desktop and clock; it is also destroyed
  // last.
  orv::test::SimFixture sim;
  std::shared_ptr<PermGuidePanel> panel;
  std::shared_ptr<PermGuideTile> tile;
  std::vector<std::string> events;
};

TEST(PermGuideTile, ADragStartsThreePointsFromThePress) {
  // The slanted rows tell straight-line distance from other measures: 1.5 and 2 add up to 3.5 but
  // are only 2.5 apart, so they must not drag.
  const struct {
    const char* name;
    double dx;
    double dy;
    bool drags;
  } cases[] = {
      {"2.9 points", 2.9, 0, false},
      {"3 points", 3, 0, true},
      {"3 points up", 0, -3, true},
      {"2.5 points on a slant", 1.5, 2, false},
      {"3.75 points on a slant", 2.25, -3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture per row, so no event or pending press carries over from the row before.
    TileInPanel t;
    const Point press{100, 120};
    t.tile->mouseDown(mouse(EventType::leftMouseDown, press));
    t.tile->mouseDragged(mouse(EventType::leftMouseDragged, {press.x + c.dx, press.y + c.dy}));
    EXPECT_EQ(t.events, c.drags ? std::vector<std::string>{"began"} : std::vector<std::string>{});
    // A drag uses up the press, while a move that is too short leaves it pending for a later,
    // longer one.
    EXPECT_EQ(t.tile->pressPending(), !c.drags);
  }
}

TEST(PermGuideTile, AClickIsNoDragAndADragNeedsAPress) {
  TileInPanel t;
  t.tile->mouseDown(mouse(EventType::leftMouseDown, {100, 120}));
  t.tile->mouseUp(mouse(EventType::leftMouseUp, {100, 120}));
  EXPECT_FALSE(t.tile->pressPending());
  // 50 points is far past the threshold, so only the missing press can hold the drag back.
  t.tile->mouseDragged(mouse(EventType::leftMouseDragged, {150, 120}));
  EXPECT_TRUE(t.events.empty());
}

TEST(PermGuideTile, TheDragsEndComesBackThroughThePanel) {
  TileInPanel t;
  t.tile->mouseDown(mouse(EventType::leftMouseDown, {100, 120}));
  t.tile->mouseDragged(mouse(EventType::leftMouseDragged, {110, 120}));
  // The point is in screen coordinates and must arrive unchanged; the link operation shows up as
  // 2.
  t.panel->draggingSessionEnded({500, 680}, kDragOperationLink);
  EXPECT_EQ(t.events, (std::vector<std::string>{"began", "ended 2 at 500,680"}));
}

TEST(PermGuideTile, IsHitItselfAndNeverMovesTheWindow) {
  TileInPanel t;
  // The icon's middle, in the content view's (the tile's superview's) coordinates.
  EXPECT_EQ(t.tile->hitTest({12 + 118, 36 + 30}), t.tile);
  // Left of and above the tile's origin at (12, 36), so outside it.
  EXPECT_EQ(t.tile->hitTest({5, 5}), nullptr);
  EXPECT_FALSE(t.tile->mouseDownCanMoveWindow());
  EXPECT_TRUE(t.tile->acceptsFirstMouse());
  // Centred across the tile: (236 - 40) / 2 = 98.
  EXPECT_EQ(t.tile->iconFrame(), (Rect{{98, 10}, {40, 40}}));
  EXPECT_EQ(t.tile->accessibility.label, "Foo: drag into the list in System Settings");
  EXPECT_EQ(t.tile->accessibility.role, "AXButton");
  EXPECT_FALSE(t.tile->accessibilityPerformPress()) << "nothing to press without onPress";
  int presses = 0;
  t.tile->onPress = [&] { ++presses; };
  EXPECT_TRUE(t.tile->accessibilityPerformPress());
  EXPECT_EQ(presses, 1);
}

}  // namespace
}  // namespace pilotd
