// The guide's content view for each state and hint flag: its size, the frames and kinds
// of its subviews in order, their words, and which action each control reports.
#include "pilotd/consent/perm_guide_content.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pilotd/consent/perm_guide_tile.h"
#include "platform/panel_kit/label.h"

namespace pilotd {
namespace {

using orv::desktop::Rect;
using orv::panel_kit::Label;
using orv::panel_kit::View;

// Checks the content view without a panel or a controller. The layout test turns each subview into
// one string and compares whole lists, so a wrong frame, word, kind or order shows up in a single
// diff. The action test fires controls and records the names of the callbacks that ran; the last
// test reads the flags set on the buttons. Controls are picked by their index among the subviews,
// so a subview added in between shifts the numbers used here.
Rect rect(double x, double y, double w, double h) {
  return {{x, y}, {w, h}};
}

// The state in here plays no part in these tests: makePermGuideContent takes its state as a
// separate argument, which is how one kArgs serves both states.
const PermGuideArgs kArgs{
    .pane = "accessibility", .appPath = "/Applications/Foo.app", .name = "Foo", .state = "add"};

// One subview as "kind text @ x,y,w,h".
std::string describe(const std::shared_ptr<View>& view) {
  const Rect f = view->frame();
  // A subview of another type keeps this kind and an empty text, so it fails the comparison
  // instead of being passed over.
  std::string kind = "view";
  std::string text;
  if (auto* tile = dynamic_cast<PermGuideTile*>(view.get())) {
    kind = "tile";
    // The path, not the name, which shows that the tile was given the bundle to drag.
    text = tile->filePath();
  } else if (auto* button = dynamic_cast<PermGuideButton*>(view.get())) {
    kind = "button";
    text = button->title;
  } else if (auto* label = dynamic_cast<Label*>(view.get())) {
    kind = "label";
    text = label->text;
  }
  // Cuts off fractions, which is enough for a layout made of whole points.
  auto n = [](double v) { return std::to_string(static_cast<int>(v)); };
  return kind + " " + text + " @ " + n(f.minX()) + "," + n(f.minY()) + "," + n(f.size.width) + "," +
         n(f.size.height);
}

std::vector<std::string> describeAll(const std::shared_ptr<View>& content) {
  std::vector<std::string> out;
  for (const auto& view : content->subviews()) out.push_back(describe(view));
  return out;
}

// Has no frame, because the hint sits at y 180 in "add" and at y 72 in "enable"; each case appends
// its own.
const std::string kHint = "label Already on? Select Foo, click \u2013, then drag it back in.";

// The hint adds 48 points in both states, to the height (208 to 256, 100 to 148) and to the link's
// y (180 to 228, 72 to 120).
TEST(MakePermGuideContent, LaysOutEachStateAndHint) {
  const struct {
    const char* state;
    bool hint;
    double height;
    std::vector<std::string> subviews;
  } cases[] = {
      {"add",
       false,
       208,
       {"label Allow Foo @ 12,10,212,18", "button \u2715 @ 230,8,20,20",
        "tile /Applications/Foo.app @ 12,36,236,84",
        "label Drag it into the list on the left, or turn it on if it's there. @ 12,128,236,48",
        "button Show in Finder @ 10,180,120,18"}},
      {"add",
       true,
       256,
       {"label Allow Foo @ 12,10,212,18", "button \u2715 @ 230,8,20,20",
        "tile /Applications/Foo.app @ 12,36,236,84",
        "label Drag it into the list on the left, or turn it on if it's there. @ 12,128,236,48",
        kHint + " @ 12,180,236,44", "button Show in Finder @ 10,228,120,18"}},
      {"enable",
       false,
       100,
       {"label Turn on Foo @ 12,10,212,18", "button \u2715 @ 230,8,20,20",
        "label Now turn on the switch next to Foo. @ 12,36,236,32",
        "button Not in the list? @ 10,72,120,18"}},
      {"enable",
       true,
       148,
       {"label Turn on Foo @ 12,10,212,18", "button \u2715 @ 230,8,20,20",
        "label Now turn on the switch next to Foo. @ 12,36,236,32", kHint + " @ 12,72,236,44",
        "button Not in the list? @ 10,120,120,18"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.state) + (c.hint ? " with the hint" : ""));
    // The position words end up inside the "add" sentence, while the "enable" sentence has no
    // place for them. No control is fired, so empty actions will do.
    const auto content = makePermGuideContent(kArgs, c.state, "on the left", c.hint, {});
    EXPECT_TRUE(content->isFlipped());
    EXPECT_EQ(content->frame(), rect(0, 0, 260, c.height));
    EXPECT_EQ(describeAll(content), c.subviews);
  }
}

// In "add" the indices are 0 title, 1 close button, 2 tile, 3 text and 4 link.
TEST(MakePermGuideContent, EachControlReportsItsAction) {
  std::vector<std::string> calls;
  PermGuideActions actions{
      .close = [&] { calls.push_back("close"); },
      .showInFinder = [&] { calls.push_back("showInFinder"); },
      .notInList = [&] { calls.push_back("notInList"); },
      .dragBegan = [&] { calls.push_back("dragBegan"); },
      .dragEnded = [&](std::uint64_t, orv::desktop::Point) { calls.push_back("dragEnded"); }};
  const auto add = makePermGuideContent(kArgs, "add", "", false, actions);
  const auto& views = add->subviews();
  dynamic_cast<PermGuideButton&>(*views[1]).fire();
  // Pressing the tile reports the same action as the link, which is why "showInFinder" is expected
  // twice.
  EXPECT_TRUE(views[2]->accessibilityPerformPress());
  dynamic_cast<PermGuideButton&>(*views[4]).fire();
  auto& tile = dynamic_cast<PermGuideTile&>(*views[2]);
  // The tile takes the point first and the operation second; the action it reports to takes them
  // the other way round.
  tile.dragEnded({1, 2}, 2);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"close", "showInFinder", "showInFinder", "dragEnded"}));

  // Starts the list afresh so that the second check holds the "enable" link's call alone.
  calls.clear();
  const auto enable = makePermGuideContent(kArgs, "enable", "", false, actions);
  // Without a tile the link is at index 3, not 4; taking the last subview avoids the number.
  dynamic_cast<PermGuideButton&>(*enable->subviews().back()).fire();
  EXPECT_EQ(calls, std::vector<std::string>{"notInList"});
}

TEST(MakePermGuideContent, ControlsActOnTheFirstClickAndAnAccessibilityPress) {
  const auto content = makePermGuideContent(kArgs, "add", "", false, {});
  for (const auto& view : content->subviews()) {
    SCOPED_TRACE(describe(view));
    // Labels and the tile fail this cast and are skipped, so the checks cover the close button and
    // the link.
    if (auto* button = dynamic_cast<PermGuideButton*>(view.get())) {
      EXPECT_TRUE(button->acceptsFirstMouse());
      EXPECT_TRUE(button->accessibilityPress);
      EXPECT_FALSE(button->bordered);
    }
  }
  // The button's title is a cross sign, so the spoken name has to be set apart from it.
  EXPECT_EQ(content->subviews()[1]->accessibility.label, "Close");
  EXPECT_EQ(content->subviews()[4]->toolTip,
            "If dragging from here doesn't work, drag it from the Finder window");
}

}  // namespace
}  // namespace pilotd
