// The keyboard gate step by step and the drift check after an op.
#include "pilotd/confinement/input_checks.h"

#include <gtest/gtest.h>

#include "tests/fakes/pilotd/confinement_desktop.h"

namespace pilotd {
namespace {

// What a check threw: "" when it passed, else the error's code and bundle id.
struct Verdict {
  std::string code;
  std::string bundleId;
  // Shown when a case fails, and compared whole where the wording itself is checked.
  std::string text;
};

// A check that returns normally gives three empty strings. Just `HelperError` is caught, so
// another kind of exception leaves the helper and fails the test instead of passing for a verdict.
template <typename F>
Verdict verdictOf(F&& check) {
  try {
    check();
    return {};
  } catch (const HelperError& e) {
    return {e.code, e.bundleId, e.text};
  }
}

TEST(CheckFrontmost, Steps) {
  struct Case {
    const char* name;
    pid_t front;     // 0: no frontmost app
    pid_t keyboard;  // 0: the front app holds the keyboard focus
    // No set means unconfined, which lifts the allowed-apps rule but not the deny list: Terminal
    // is refused either way.
    std::optional<BundleIdSet> allowed;
    const char* code;
    const char* bundleId;
  };
  // With 100 in front, focus in 101 and both allowed, the front app passes, the pids differ, and
  // 101 is neither denied nor outside the set, so the gate ends in ACTION_FAILED, which carries no
  // bundle id. With neither a front app nor a focus, the allowed set decides: a confined op is
  // refused, an unconfined one passes.
  const Case cases[] = {
      {"an allowed front app", 100, 0, BundleIdSet{"com.example.notes"}, "", ""},
      {"unconfined", 101, 0, std::nullopt, "", ""},
      {"a denied front app", 104, 0, std::nullopt, "APP_DENIED", "com.apple.Terminal"},
      {"the Hub in front", 102, 0, std::nullopt, "APP_DENIED", "org.orv.hub"},
      {"a front app without a bundle id", 105, 0, std::nullopt, "APP_DENIED", ""},
      {"a front app that is not allowed", 101, 0, BundleIdSet{"com.example.notes"},
       "APP_NOT_ALLOWED", "com.example.mail"},
      {"keyboard focus in a denied app", 100, 104, std::nullopt, "APP_DENIED",
       "com.apple.Terminal"},
      {"keyboard focus in another allowed app", 100, 101,
       BundleIdSet{"com.example.notes", "com.example.mail"}, "ACTION_FAILED", ""},
      {"keyboard focus in an app that is not allowed", 100, 101, BundleIdSet{"com.example.notes"},
       "APP_NOT_ALLOWED", "com.example.mail"},
      {"no front app, focus in an allowed app", 0, 100, BundleIdSet{"com.example.notes"}, "", ""},
      {"no front app, focus in a denied app", 0, 104, std::nullopt, "APP_DENIED",
       "com.apple.Terminal"},
      {"no front app, focus in an app that is not allowed", 0, 101,
       BundleIdSet{"com.example.notes"}, "APP_NOT_ALLOWED", "com.example.mail"},
      {"no front app, no focus, confined", 0, 0, BundleIdSet{"com.example.notes"}, "ACTION_FAILED",
       ""},
      {"no front app, no focus, unconfined", 0, 0, std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ConfinementDesktop d;
    if (c.front)
      d.setFront(c.front);
    else
      d.noFront();
    // With a front app, 0 leaves the focus there and the gate has no second app to judge. Without
    // one, 0 means that no focus can be read.
    d.setKeyboardFocus(c.keyboard);
    const Verdict v = verdictOf([&] { checkFrontmost(d.policy(c.allowed)); });
    EXPECT_EQ(v.code, c.code) << v.text;
    EXPECT_EQ(v.bundleId, c.bundleId);
  }
}

TEST(CheckFrontmost, FocusElsewhereNamesBothApps) {
  testing::ConfinementDesktop d;
  d.setKeyboardFocus(101);
  // This message is reached after the deny and allow rules have let Mail pass, so the default
  // policy has to allow both apps.
  const Verdict v = verdictOf([&] { checkFrontmost(d.policy()); });
  EXPECT_EQ(v.text,
            "ACTION_FAILED: keyboard focus is in Mail (com.example.mail), not the frontmost app "
            "Notes; refusing to "
            "type into it");
}

TEST(CheckAfterAction, FrontAppAndFocus) {
  struct Case {
    const char* name;
    pid_t before;  // 0: none passed (keyboard ops)
    pid_t after;
    pid_t keyboard;
    std::optional<BundleIdSet> allowed;
    const char* code;
  };
  const BundleIdSet notes{"com.example.notes"};
  // Equal pids for `before` and `after` stand for the same process instance, so 101 may stay in
  // front though it is not allowed. App 105, without a bundle id, passes here because this check
  // asks the deny list with `keyboard` false, while the gate above asks with true and refuses it.
  // With no `before`, any front app counts as changed, so the Hub is refused after a keyboard op.
  const Case cases[] = {
      {"the Hub was in front before the op", 102, 102, 0, notes, ""},
      {"the Hub came to the front during the op", 100, 102, 0, notes, "APP_DENIED"},
      {"the Hub in front after a keyboard op", 0, 102, 0, notes, "APP_DENIED"},
      {"a denied app came to the front", 100, 104, 0, std::nullopt, "APP_DENIED"},
      {"drift to an app that is not allowed", 100, 101, 0, notes, "APP_NOT_ALLOWED"},
      {"a not-allowed app that was already in front", 101, 101, 0, notes, ""},
      {"drift while unconfined", 100, 101, 0, std::nullopt, ""},
      {"no bundle id in front is no drift for the pointer", 105, 105, 0, notes, ""},
      {"keyboard focus in a denied app", 100, 100, 104, notes, "APP_DENIED"},
      {"keyboard focus in the Hub", 100, 100, 102, notes, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ConfinementDesktop d;
    std::optional<orv::desktop::RunningApp> before;
    // Left empty for 0, which is how the keyboard ops call the check.
    if (c.before) before = d.app(c.before);
    d.setFront(c.after);
    d.setKeyboardFocus(c.keyboard);
    const auto start = d.clock.now();
    const Verdict v = verdictOf([&] { checkAfterAction(d.policy(c.allowed), before); });
    EXPECT_EQ(v.code, c.code) << v.text;
    // Holds for the cases that throw too, because the settling wait comes before anything is read
    // or judged.
    EXPECT_EQ(d.clock.now() - start, kAfterActionSettle);
  }
}

}  // namespace
}  // namespace pilotd
