// The guide's window on the simulated desktop: never key or main, and its real-click
// filter in front of the toolkit's routing (only hardware mouse input, and only once the
// panel has been shown for 0.4 s, reaches the tile).
#include "pilotd/consent/perm_guide_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "pilotd/consent/perm_guide_tile.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::desktop::Event;
using orv::desktop::EventType;
using orv::desktop::Rect;
using orv::desktop::WindowEvent;
using namespace std::chrono_literals;

constexpr const char* kScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080}}]
})";

// A press in the tile's middle, in window coordinates (origin at the bottom left).
WindowEvent pressOnTile(std::optional<Event> cg) {
  return {.type = EventType::leftMouseDown, .locationInWindow = {130, 130}, .cgEvent = cg};
}

Event hardware() {
  Event e{.type = EventType::leftMouseDown};
  e.setIntegerField(orv::desktop::kCGEventSourceStateID, 1);
  return e;
}

TEST(PermGuidePanel, IsNeverKeyOrMainAndMovesByItsBackground) {
  const orv::desktop::PanelSettings settings = permGuidePanelSettings();
  EXPECT_EQ(settings.title, "ORV permission guide");
  EXPECT_EQ(settings.styleMask, 128U);
  EXPECT_EQ(settings.level, 3);
  EXPECT_EQ(settings.collectionBehavior, 321U);
  EXPECT_EQ(settings.sharing, orv::desktop::WindowSharing::none);
  EXPECT_FALSE(settings.canBecomeKey);
  EXPECT_FALSE(settings.canBecomeMain);
  EXPECT_TRUE(settings.movableByWindowBackground);
}

TEST(PermGuidePanel, OnlyHardwareClicksAfterTheGuardReachTheTile) {
  Event posted = hardware();
  posted.setIntegerField(orv::desktop::kCGEventSourceUnixProcessID, 4242);
  const struct {
    const char* name;
    bool show;
    std::chrono::milliseconds after;
    std::optional<Event> cg;
    bool delivered;
  } cases[] = {
      {"a hardware click", true, 400ms, hardware(), true},
      {"before the panel showed", false, 400ms, hardware(), false},
      {"too soon after it showed", true, 399ms, hardware(), false},
      {"made by another process", true, 400ms, posted, false},
      {"without a Core Graphics event", true, 400ms, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orv::test::SimFixture sim(kScene);
    const auto panel = makePermGuidePanel(sim.desktop.panels, sim.clock);
    auto content = std::make_shared<orv::panel_kit::View>(Rect{{0, 0}, {260, 208}}, true);
    auto tile = std::make_shared<PermGuideTile>(Rect{{12, 36}, {236, 84}}, "/Applications/Foo.app",
                                                PermGuideIcon{.letter = "F"}, "Foo");
    content->addSubview(tile);
    panel->setContentView(content);
    if (c.show) panel->orderFrontRegardless();
    sim.clock.advance(c.after);
    panel->sendEvent(pressOnTile(c.cg));
    EXPECT_EQ(tile->pressPending(), c.delivered);
    EXPECT_FALSE(panel->window().isKeyWindow());
  }
}

}  // namespace
}  // namespace pilotd
