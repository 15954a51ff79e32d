// Main-display tests, the focused window's frame and the off-display checks.
#include "pilotd/confinement/display_info.h"

#include <gtest/gtest.h>

#include "pilotd/core/helper_error.h"
#include "tests/fakes/pilotd/confinement_desktop.h"

namespace pilotd {
namespace {

using orv::desktop::Rect;

// Runs the display and window checks against a fake desktop whose main display is 1000 x 800 pt at
// the origin. The tests go from plain rectangle geometry, through looking up an app's window, to
// the keyboard check that throws and the note that goes with it. Each test builds its own desktop,
// because changing the front app or revoking Accessibility alters it.
TEST(DisplayInfo, MainDisplayAndVisibleArea) {
  testing::ConfinementDesktop d;
  EXPECT_EQ(mainDisplayAX(d.desktop.displays), (Rect{{0, 0}, {1000, 800}}));
  EXPECT_EQ(mainVisibleAX(d.desktop.displays), (Rect{{0, 25}, {1000, 725}}));
  struct Case {
    Rect rect;
    bool on;
    bool partly;
  };
  // A rect counts as on the display only with enough overlap: at x 999.5 just 0.5 pt reaches
  // inside, which is partly on, while 999, 799 leaves 1 x 1 pt and passes both checks.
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
  testing::ConfinementDesktop d;
  const auto window = focusedWindow(d.desktop, d.app(101).instance);
  // Stops the test here on failure, since the next line dereferences the window.
  ASSERT_TRUE(window);
  EXPECT_EQ(window->frame, (Rect{{1100, 50}, {600, 400}}));
  EXPECT_EQ(frontWindowFrame(d.desktop, 100), (Rect{{50, 60}, {600, 400}}));
  EXPECT_FALSE(frontWindowFrame(d.desktop, 104));  // no window at all
  d.revokeAccessibility();
  EXPECT_FALSE(focusedWindow(d.desktop, d.app(101).instance));
}

TEST(DisplayInfo, KeyboardWindowMustBeOnTheMainDisplay) {
  struct Case {
    const char* name;
    pid_t front;
    bool accessibility;
    std::optional<BundleIdSet> allowed;
    bool refused;
    std::optional<std::string> note;
  };
  const std::string mailOff =
      "WINDOW_OFF_DISPLAY: the Mail window is on another display that the agent can't see; ask the "
      "user to move it "
      "to the main display.";
  // The refusal depends on where the window is, the note also on the allowed set and
  // Accessibility. Mail's window starts at x 1100, past the 1000 pt edge, so it is refused in
  // every row, but the note appears only when Mail is listed and Accessibility is on.
  const Case cases[] = {
      {"on the main display", 100, true, BundleIdSet{"com.example.notes"}, false, std::nullopt},
      {"on the second display", 101, true, BundleIdSet{"com.example.mail"}, true, mailOff},
      {"unconfined: refused, no note", 101, true, std::nullopt, true, std::nullopt},
      {"outside the allowed apps: no note", 101, true, BundleIdSet{"com.example.notes"}, true,
       std::nullopt},
      {"no window anywhere", 104, true, std::nullopt, false, std::nullopt},
      {"window server fallback without Accessibility", 101, false, BundleIdSet{"com.example.mail"},
       true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ConfinementDesktop d;
    d.setFront(c.front);
    if (!c.accessibility) d.revokeAccessibility();
    // Must stay alive through both calls below, as the note depends on the set it installs.
    CurrentAllowed::Scope scope(d.allowed, c.allowed);
    bool refused = false;
    try {
      requireFocusedWindowOnMain(d.policy());
    } catch (const HelperError& e) {
      refused = true;
      EXPECT_EQ(e.code, "WINDOW_OFF_DISPLAY");
      EXPECT_EQ(e.text, mailOff);
    }
    // Stays false when the call returns normally, so a missing throw fails the rows that expect a
    // refusal.
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(offDisplayNote(d.policy()), c.note);
  }
}

}  // namespace
}  // namespace pilotd
