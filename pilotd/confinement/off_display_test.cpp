// The off-display refusal of keyboard input and the note of screenshots.
#include "pilotd/confinement/off_display.h"

#include <gtest/gtest.h>

#include "pilotd/core/helper_error.h"
#include "tests/fakes/pilotd/confinement_desktop.h"

namespace pilotd {
namespace {

// Each case puts one app in front of a fresh fake desktop and runs both checks on it, since
// refusal and note can differ for the same window. The refusal ignores the allowed set; the note
// needs the front app to be in it.
TEST(OffDisplay, KeyboardWindowMustBeOnTheMainDisplay) {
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
  // In this desktop the window of 100 is on the main display, that of 101 is off it, and 104 has
  // none.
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
    // Stays false unless the check throws, so a missing refusal fails the comparison below instead
    // of passing unnoticed.
    bool refused = false;
    try {
      requireFocusedWindowOnMain(d.rules());
    } catch (const HelperError& e) {
      refused = true;
      EXPECT_EQ(e.code, "WINDOW_OFF_DISPLAY");
      EXPECT_EQ(e.text, mailOff);
    }
    EXPECT_EQ(refused, c.refused);
    // Without Accessibility the refusal still finds a frame through the fallback, but the note has
    // no focused window to judge.
    EXPECT_EQ(offDisplayNote(d.policy(c.allowed)), c.note);
  }
}

}  // namespace
}  // namespace pilotd
