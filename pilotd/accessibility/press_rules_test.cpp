// The pure rules of pressing: which action presses, which substitute may be pressed,
// the child-frame test, the window-control refusals and the unsupported-press text.
#include "pilotd/accessibility/press_rules.h"

#include <gtest/gtest.h>

namespace pilotd {
namespace {

using orv::desktop::Rect;

// Pins the press rules with tables of plain values, one SCOPED_TRACE per row so that a failure
// names its case. The tables pair rows that differ in a single input, which shows the input that
// decides. The refusal and explanation texts are compared in full, so a change of wording in
// press_rules.cpp, or in the alternatives text it appends, has to be made here as well.
TEST(PressRules, PressActionsInOrderOfPreference) {
  struct Case {
    std::vector<std::string> names;
    std::optional<std::string> want;
  };
  // The first row lists AXPick ahead of AXPress and still expects AXPress, so the result cannot
  // come from the app's order.
  const Case cases[] = {
      {{"AXPick", "AXPress"}, "AXPress"},
      {{"AXShowMenu", "AXConfirm", "AXPick"}, "AXConfirm"},
      {{"AXPick"}, "AXPick"},
      {{"AXShowMenu", "AXRaise"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names));
    EXPECT_EQ(pressActionIn(c.names), c.want);
  }
}

TEST(PressRules, FallbackRoles) {
  struct Case {
    const char* role;
    const char* subrole;
    bool viaParent;
    bool want;
  };
  // AXLink is refused in both directions for different reasons: as a child it is on the list of
  // children never pressed, as a parent it is no row or cell. The AXStaticText row shows that a
  // child passes whatever its subrole, and the AXScrollArea row that a container role outweighs a
  // row subrole.
  const Case cases[] = {
      {"AXRow", "", true, true},
      {"AXCell", "", true, true},
      {"AXGroup", "AXOutlineRow", true, true},
      {"AXGroup", "", true, false},
      {"AXButton", "", false, true},
      {"AXStaticText", "AXOutlineRow", false, true},
      {"AXLink", "", false, false},
      {"AXMenuButton", "", false, false},
      {"AXPopUpButton", "", false, false},
      {"AXLink", "", true, false},
      {"AXScrollArea", "AXOutlineRow", true, false},
      {"AXWebArea", "", false, false},
      {"AXWindow", "", true, false},
      {"AXTabGroup", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.role) + "/" + c.subrole + (c.viaParent ? " parent" : " child"));
    EXPECT_EQ(pressFallbackOK(c.role, c.subrole, c.viaParent), c.want);
  }
  // Repeats the container list by hand, so removing a role from the set fails here, but a newly
  // added one has to be entered too.
  for (const char* role :
       {"AXApplication", "AXSystemWide", "AXWindow", "AXSheet", "AXDrawer", "AXToolbar",
        "AXMenuBar", "AXMenuBarItem", "AXWebArea", "AXScrollArea", "AXSplitGroup", "AXTabGroup"}) {
    SCOPED_TRACE(role);
    EXPECT_TRUE(isPressFallbackNever(role));
  }
  // A row must stay off the container list, because pressFallbackOK consults that list before it
  // accepts rows and cells.
  EXPECT_FALSE(isPressFallbackNever("AXRow"));
}

TEST(PressRules, ChildInside) {
  // Covers x 100 to 300 and y 100 to 150.
  const Rect parent{{100, 100}, {200, 50}};
  struct Case {
    const char* name;
    std::optional<Rect> child;
    std::optional<Rect> parent;
    bool want;
  };
  // The third child ends at 99 + 202 = 301 and 99 + 52 = 151, exactly one point over on each side,
  // so the limit itself is included. Starting at 98.5 is 1.5 points over. The parent with the
  // negative size runs from 300 back to 100 and from 150 back to 100, the same area as `parent`.
  const Case cases[] = {
      {"inside", Rect{{110, 110}, {20, 20}}, parent, true},
      {"the same frame", parent, parent, true},
      {"one point over every edge", Rect{{99, 99}, {202, 52}}, parent, true},
      {"more than a point over", Rect{{98.5, 110}, {20, 20}}, parent, false},
      {"no width", Rect{{110, 110}, {0, 20}}, parent, false},
      {"no child frame", std::nullopt, parent, false},
      {"no parent frame", Rect{{110, 110}, {20, 20}}, std::nullopt, false},
      {"parent with a negative size", Rect{{110, 110}, {20, 20}}, Rect{{300, 150}, {-200, -50}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(childInside(c.child, c.parent), c.want);
  }
}

TEST(PressRules, WindowControls) {
  struct Case {
    const char* subrole;
    const char* description;
  };
  const Case cases[] = {
      {"AXCloseButton", "close button (closing can lose work)"},
      {"AXFullScreenButton", "full-screen button (it switches Spaces and takes focus)"},
      {"AXMinimizeButton", "minimize button (it hides the window)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subrole);
    const std::optional<HelperError> e = windowControlRefusal(c.subrole, "s3:e2");
    // Stops here when there is no error, since the checks below dereference it.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, "ACTION_FAILED");
    EXPECT_EQ(e->reason, "WINDOW_CONTROL");
    // The leading "ACTION_FAILED: " is added by HelperError::failed; windowControlRefusal itself
    // starts its text at "WINDOW_CONTROL: ".
    EXPECT_EQ(e->text, std::string("ACTION_FAILED: WINDOW_CONTROL: s3:e2 is the window's ") +
                           c.description +
                           "; window controls are off limits in the background. Use the app's "
                           "own buttons or menu items instead.");
  }
  // Subroles are compared whole, so a longer name that begins with AXCloseButton gets no refusal,
  // and neither does the zoom button.
  for (const char* other : {"AXZoomButton", "", "AXCloseButtonX", "AXStandardWindow"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(windowControlRefusal(other, "s3:e2"));
  }
}

TEST(PressRules, UnsupportedText) {
  // The ending shared by the texts of elements without AXShowMenu.
  const std::string tail =
      ", and no row, cell or single child around it can be pressed (common in Catalyst/iOS-style "
      "lists). Try the same command in the app's menu bar (ax_snapshot with include_menubar, then "
      "ax_press its menu item), another control that does it, or ask the user to do this step.";
  EXPECT_EQ(pressUnsupportedText("s1:e4", "AXStaticText", {}),
            "s1:e4 (AXStaticText) can't be pressed: it has no accessibility actions" + tail);
  // An empty role is shown as AXUnknown rather than as empty brackets.
  EXPECT_EQ(pressUnsupportedText("s1:e4", "", {"AXRaise"}),
            "s1:e4 (AXUnknown) can't be pressed: it has only AXRaise" + tail);
  // Seven actions go in and six come out, with nothing in the text to mark the cut.
  EXPECT_EQ(pressUnsupportedText("a1.s1:e4", "AXGroup", {"A1", "A2", "A3", "A4", "A5", "A6", "A7"}),
            "a1.s1:e4 (AXGroup) can't be pressed: it has only A1, A2, A3, A4, A5, A6" + tail);
  // Action names go through the role filter: only ASCII letters and digits survive.
  EXPECT_EQ(pressUnsupportedText("s1:e4", "AX Row!", {"Name:Mark\nTarget:0x1", ""}),
            "s1:e4 (AXRow) can't be pressed: it has only NameMarkTarget0x1, AXUnknown" + tail);

  // The menu note falls in the middle of `tail`, between the lists sentence and the alternatives,
  // so this text is written out in full.
  const std::string menu = pressUnsupportedText("s1:e4", "AXGroup", {"AXShowMenu"});
  EXPECT_EQ(menu,
            "s1:e4 (AXGroup) can't be pressed: it has only AXShowMenu, and no row, cell or single "
            "child around it can be pressed (common in Catalyst/iOS-style lists). Its menu "
            "(AXShowMenu) is never opened in the background: a pop-up menu brings the app's window "
            "to the front. Try the same command in the app's menu bar (ax_snapshot with "
            "include_menubar, then ax_press its menu item), another control that does it, or ask "
            "the user to do this step.");
}

}  // namespace
}  // namespace pilotd
