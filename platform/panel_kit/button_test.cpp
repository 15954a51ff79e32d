// Buttons: which presses fire them, closures that replace themselves or the panel's
// content while they run, and presses through Accessibility.
#include "platform/panel_kit/button.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/panel_kit/panel.h"
#include "tests/fakes/panel_kit/fake_panels.h"

namespace orv::panel_kit {
namespace {

using desktop::EventType;
using testing::mouse;

struct Fixture {
  // The members are initialised in declaration order and the later ones use the earlier: the panel
  // needs the fake, and the constructor body needs them all.
  testing::FakePanels panels;
  std::shared_ptr<Panel> panel =
      Panel::make<Panel>(panels, Rect{{100, 100}, {200, 100}}, desktop::PanelSettings{});
  std::shared_ptr<View> content = std::make_shared<View>(Rect{{0, 0}, {200, 100}});
  // Covers x from 10 to 90 and y from 10 to 40 of the content, which the points used in the tests
  // rely on.
  std::shared_ptr<Button> button = std::make_shared<Button>(Rect{{10, 10}, {80, 30}}, "OK");
  int clicks = 0;
  Fixture() {
    content->addSubview(button);
    panel->setContentView(content);
    // The closure holds the fixture's address, so a fixture must stay where it was built while its
    // button can fire.
    button->onClick = [this] { ++clicks; };
  }
};

// Two checks work together here. The panel sends the up to the view that took the down, so "down
// outside" never reaches the button; in "up outside" the button does get the up and turns it down
// by its own bounds check. Right button events are dropped in Panel::sendEvent.
TEST(Button, FiresOnlyOnAnUpInsideAfterADownInside) {
  const Point inside{20, 20};
  const Point outside{150, 80};
  const struct {
    const char* name;
    std::vector<std::pair<EventType, Point>> events;
    int clicks;
  } cases[] = {
      {"down and up inside",
       {{EventType::leftMouseDown, inside}, {EventType::leftMouseUp, inside}},
       1},
      {"up outside", {{EventType::leftMouseDown, inside}, {EventType::leftMouseUp, outside}}, 0},
      {"down outside", {{EventType::leftMouseDown, outside}, {EventType::leftMouseUp, inside}}, 0},
      {"up alone", {{EventType::leftMouseUp, inside}}, 0},
      {"dragged out and back",
       {{EventType::leftMouseDown, inside},
        {EventType::leftMouseDragged, outside},
        {EventType::leftMouseDragged, inside},
        {EventType::leftMouseUp, inside}},
       1},
      {"two clicks",
       {{EventType::leftMouseDown, inside},
        {EventType::leftMouseUp, inside},
        {EventType::leftMouseDown, inside},
        {EventType::leftMouseUp, inside}},
       2},
      {"right button", {{EventType::rightMouseDown, inside}, {EventType::rightMouseUp, inside}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps clicks, the tracked view and the pressed state from
    // carrying over.
    Fixture f;
    for (const auto& [type, at] : c.events) f.panel->sendEvent(mouse(type, at));
    EXPECT_EQ(f.clicks, c.clicks);
  }
}

// The third value of each event is its press number, which the panel compares with that of the
// last down. In the last case the down stores 5, the drag numbered 6 ends that press and clears
// the number, and the up numbered 5 then matches nothing, so no click is counted.
TEST(Button, OnlyAWholeClickOfOnePressFiresIt) {
  using testing::pressEvent;
  const Point inside{20, 20};
  const Point outside{150, 80};
  const struct {
    const char* name;
    std::vector<std::tuple<EventType, Point, std::int64_t>> events;  // type, point, press
    int clicks;
  } cases[] = {
      {"a whole click", {{EventType::leftMouseDown, inside, 5}, {EventType::leftMouseUp, inside, 5}},
       1},
      // The press's release went to another window; another press is released here.
      {"another press's release",
       {{EventType::leftMouseDown, inside, 5}, {EventType::leftMouseUp, inside, 6}},
       0},
      {"another press dragged over and released",
       {{EventType::leftMouseDown, inside, 5},
        {EventType::leftMouseDragged, outside, 6},
        {EventType::leftMouseDragged, inside, 6},
        {EventType::leftMouseUp, inside, 6}},
       0},
      // The window server sent the release here, outside the button.
      {"released outside, then another press's release",
       {{EventType::leftMouseDown, inside, 5},
        {EventType::leftMouseUp, outside, 5},
        {EventType::leftMouseUp, inside, 6}},
       0},
      {"a cancelled press, then a whole click",
       {{EventType::leftMouseDown, inside, 5},
        {EventType::leftMouseUp, inside, 6},
        {EventType::leftMouseDown, inside, 7},
        {EventType::leftMouseUp, inside, 7}},
       1},
      {"the first press's release after another press's drag",
       {{EventType::leftMouseDown, inside, 5},
        {EventType::leftMouseDragged, inside, 6},
        {EventType::leftMouseUp, inside, 5}},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const auto& [type, at, press] : c.events) f.panel->sendEvent(pressEvent(type, at, press));
    EXPECT_EQ(f.clicks, c.clicks);
  }
}

TEST(Button, FireRunsACopySoTheClosureMayReplaceItself) {
  Fixture f;
  std::vector<std::string> heard;
  // The button is captured as a raw pointer because a shared one, stored in its own onClick, would
  // keep it alive forever. Forty characters exceed the inline buffer of the common std::string
  // implementations, so the captured word has heap storage that would be freed with the closure.
  f.button->onClick = [&heard, button = f.button.get(), word = std::string(40, 'x')] {
    button->onClick = [&heard] { heard.push_back("second"); };
    // Still the first closure's own state, though onClick no longer holds it.
    heard.push_back(word);
  };
  f.button->fire();
  // The second call shows that the replacement made during the first one stayed in onClick.
  f.button->fire();
  EXPECT_EQ(heard, (std::vector<std::string>{std::string(40, 'x'), "second"}));
}

TEST(Button, ReplacingThePanelContentFromItsClosureKeepsTheButtonAlive) {
  Fixture f;
  // Observes the button without owning it, so the test can tell when the last owner lets go.
  std::weak_ptr<Button> weak = f.button;
  bool aliveAfterReplacing = false;
  f.button->onClick = [&] {
    f.panel->setContentView(std::make_shared<View>(Rect{{0, 0}, {200, 100}}));
    // The fixture's reference was the last one to the old content, so the content and its hold on
    // the button go here, in the middle of the click. What keeps the button alive is the local
    // pointer in Panel::dispatchMouse.
    f.content.reset();
    aliveAfterReplacing = !weak.expired() && weak.lock()->title == "OK";
  };
  f.button.reset();  // the panel's old content holds the button alone now
  f.panel->sendEvent(mouse(EventType::leftMouseDown, {20, 20}));
  f.panel->sendEvent(mouse(EventType::leftMouseUp, {20, 20}));
  EXPECT_TRUE(aliveAfterReplacing);
  EXPECT_TRUE(weak.expired());  // freed once the event was handled
}

TEST(Button, AccessibilityPressFiresUnlessTurnedOff) {
  Fixture f;
  EXPECT_TRUE(f.button->accessibilityPerformPress());
  EXPECT_EQ(f.clicks, 1);
  // With the flag off the call returns false before reaching fire, so the count stays at 1.
  f.button->accessibilityPress = false;
  EXPECT_FALSE(f.button->accessibilityPerformPress());
  EXPECT_EQ(f.clicks, 1);
  EXPECT_EQ(f.button->accessibility.role, "AXButton");
}

}  // namespace
}  // namespace orv::panel_kit
