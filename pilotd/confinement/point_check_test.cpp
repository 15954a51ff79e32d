// The pointer gate step by step on the shared pointer scene, and the re-check right
// before a press.
#include "pilotd/confinement/point_check.h"

#include <gtest/gtest.h>

#include "platform/sim/scene.h"
#include "tests/fakes/pilotd/pointer_desktop.h"

namespace pilotd {
namespace {

using orv::desktop::Point;

// The outcome of one check, flattened so that a pass and a refusal compare alike: all three
// strings stay empty when nothing was thrown, so expecting an empty code means expecting the point
// to be accepted.
struct Verdict {
  std::string code;
  std::string bundleId;
  std::string text;
};

// Runs the check and turns a thrown HelperError into a Verdict. Other exception types are not
// caught, so they fail the test instead of passing for a refusal.
template <typename F>
Verdict verdictOf(F&& check) {
  try {
    check();
    return {};
  } catch (const HelperError& e) {
    return {e.code, e.bundleId, e.text};
  }
}

TEST(CheckPoint, Steps) {
  struct Case {
    const char* name;
    Point at;
    // No value means an unconfined request, while an empty set is confined to nothing: at (100,
    // 100) the first passes and the second gives APP_NOT_ALLOWED.
    std::optional<BundleIdSet> allowed;
    pid_t front;  // 0: the scene's (Notes)
    const char* code;
    const char* bundleId;
  };
  const BundleIdSet notes{"com.example.notes"};
  // The points only have meaning on the shared scene. The fronts 104 and 102 are pids from it,
  // whose refusals name com.apple.Terminal and org.orv.hub. The three Hub rows belong together:
  // with it in front (960, 10) is refused, yet (100, 100) and (960, 700) pass.
  const Case cases[] = {
      {"the front app's window, unconfined", {100, 100}, std::nullopt, 0, "", ""},
      {"the front app's window, allowed", {100, 100}, notes, 0, "", ""},
      {"the front app's window, not allowed",
       {100, 100},
       BundleIdSet{"com.example.mail"},
       0,
       "APP_NOT_ALLOWED",
       "com.example.notes"},
      {"an empty list allows nothing",
       {100, 100},
       BundleIdSet{},
       0,
       "APP_NOT_ALLOWED",
       "com.example.notes"},
      {"the guide's panel, before anything else", {750, 450}, std::nullopt, 0, "APP_DENIED", ""},
      {"a deny-listed app's window",
       {100, 550},
       std::nullopt,
       0,
       "APP_DENIED",
       "com.apple.Terminal"},
      {"the Hub's window", {800, 100}, std::nullopt, 0, "APP_DENIED", "org.orv.hub"},
      {"the Dock", {500, 775}, std::nullopt, 0, "APP_DENIED", "com.apple.dock"},
      {"nothing there, confined", {960, 700}, notes, 0, "ACTION_FAILED", ""},
      {"nothing there, unconfined", {960, 700}, std::nullopt, 0, "", ""},
      {"the front window over a window of an app that is not allowed",
       {600, 350},
       notes,
       0,
       "",
       ""},
      {"a deny-listed app in front refuses every point",
       {100, 100},
       std::nullopt,
       104,
       "APP_DENIED",
       "com.apple.Terminal"},
      {"the Hub in front: the menu-bar strip",
       {960, 10},
       std::nullopt,
       102,
       "APP_DENIED",
       "org.orv.hub"},
      {"the Hub in front: an allowed app's window", {100, 100}, notes, 102, "", ""},
      {"the Hub in front: bare desktop below the menu bar", {960, 700}, std::nullopt, 102, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, because activating another app below would otherwise change the
    // front app for the rows after it.
    testing::PointerDesktop d;
    if (c.front) d.sim.world().activate(c.front);
    const Verdict v = verdictOf([&] { checkPoint(d.policy(c.allowed), d.hits(), c.at); });
    EXPECT_EQ(v.code, c.code) << v.text;
    EXPECT_EQ(v.bundleId, c.bundleId);
  }
}

TEST(CheckPoint, Texts) {
  testing::PointerDesktop d;
  EXPECT_EQ(verdictOf([&] {
              checkPoint(d.policy(), d.hits(), {750.9, 450});
            }).text,
            "APP_DENIED: that point is on the ORV permission guide; the agent may not control "
            "it. Leave this step to the user.");
  // The fractions tell cutting from rounding: 960.7 must appear as 960, where rounding would give
  // 961.
  EXPECT_EQ(verdictOf([&] {
              checkPoint(d.policy(BundleIdSet{"com.example.notes"}), d.hits(), {960.7, 700.2});
            }).text,
            "ACTION_FAILED: cannot determine which app is under (960, 700)");
}

TEST(CheckPoint, AnotherPilotdIsKnownByItsExecutableOrItsName) {
  struct Case {
    const char* name;
    const char* app;
    bool guide;
  };
  const Case cases[] = {
      {"an executable named pilotd", R"("name": "Guide", "executable_path": "/x/pilotd")", true},
      {"this program's own executable",
       R"("name": "Guide", "executable_path": "/opt/orv/build/helper-bin")", true},
      {"another executable, a name that begins with pilotd",
       R"("name": "pilotd-guide", "executable_path": "/x/guide")", true},
      {"no executable, a name that begins with pilotd", R"("name": "pilotd")", true},
      {"a name that merely contains pilotd",
       R"("name": "my pilotd", "executable_path": "/x/guide")", false},
      {"an executable whose name only begins with pilotd",
       R"("name": "Guide", "executable_path": "/x/pilotd2")", false},
  };
  // Each row describes pid 300, whose small window at layer 3 lies over the Notes window. The
  // point (10, 10) is inside both, so the answer depends on how pid 300 is recognised.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PointerDesktop d(std::string(R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0,
        "width": 1000, "height": 800}}], "apps": [{"pid": 100, "bundle_id": "com.example.notes"},
        {"pid": 300, )") + c.app +
                              R"(}], "windows": [
        {"number": 2, "pid": 300, "layer": 3, "bounds": {"x": 0, "y": 0, "width": 50, "height": 50}},
        {"number": 1, "pid": 100, "bounds": {"x": 0, "y": 0, "width": 500, "height": 500}}],
        "front": 100})");
    const Verdict v = verdictOf([&] { checkPoint(d.policy(), d.hits(), {10, 10}); });
    // The text is compared and not the code, since APP_DENIED is also what a deny-listed app or
    // the Hub gives. A row with guide false asks only that the guide's refusal did not come.
    EXPECT_EQ(v.text == permGuideDeniedError().text, c.guide) << v.text;
  }
}

// Covers the four pairings of judged and present target: the same process, unknown both times,
// another process, and a known one where nothing is left.
TEST(RecheckHit, TheTargetMustStillBeTheOneJudged) {
  testing::PointerDesktop d;
  const auto notes = d.app(100).instance;
  const auto mail = d.app(101).instance;
  EXPECT_EQ(verdictOf([&] { recheckHit(d.policy(), d.hits(), {100, 100}, notes); }).code, "");
  EXPECT_EQ(verdictOf([&] {
              recheckHit(d.policy(), d.hits(), {960, 700}, std::nullopt);
            }).code,
            "");
  // Notes lies under the point while Mail is expected. The request is unconfined, so checkPoint
  // passes and the refusal comes from comparing instances; it names the present app in its text
  // but carries no bundle id.
  const Verdict changed = verdictOf([&] { recheckHit(d.policy(), d.hits(), {100.5, 100}, mail); });
  EXPECT_EQ(changed.code, "TARGET_CHANGED");
  EXPECT_EQ(changed.bundleId, "");
  EXPECT_EQ(
      changed.text,
      "TARGET_CHANGED: what is under (100, 100) changed (now Notes) just before the click, so "
      "nothing was clicked. Take a new screenshot.");
  EXPECT_EQ(verdictOf([&] {
              recheckHit(d.policy(), d.hits(), {960, 700}, notes);
            }).text,
            "TARGET_CHANGED: what is under (960, 700) changed (now unknown) just before the click, "
            "so nothing was clicked. Take a new screenshot.");
}

// The new process has the same pid, bundle id and name as the judged one, so a comparison of any
// of these would miss the change.
TEST(RecheckHit, AnAppThatQuitAndLeftItsPidToAnotherIsAChange) {
  testing::PointerDesktop d;
  const auto judged = d.app(100).instance;
  d.sim.world().terminate(100);
  // An ASSERT that fails in here returns from the lambda only; the test body still runs on.
  d.sim.world().write([](orv::sim::WorldState& s) {
    ASSERT_EQ(orv::sim::addSceneApp(
                  s, orv::json::Value::parse(
                         R"({"pid": 100, "bundle_id": "com.example.notes", "name": "Notes"})")),
              "");
    // The window spans x 50 to 650 and y 60 to 460, so it covers (100, 100). Without it the target
    // would be unknown, and TARGET_CHANGED would come for that reason and not for the reused pid.
    ASSERT_EQ(orv::sim::addSceneWindow(s, orv::json::Value::parse(R"({"number": 50, "pid": 100,
                  "bounds": {"x": 50, "y": 60, "width": 600, "height": 400}})")),
              "");
    s.front = 100;
  });
  // Guards the premise: if the simulator gave the new process an equal instance, there would be no
  // change to detect.
  ASSERT_NE(d.app(100).instance, judged);
  EXPECT_EQ(verdictOf([&] {
              recheckHit(d.policy(), d.hits(), {100, 100}, judged);
            }).code,
            "TARGET_CHANGED");
}

}  // namespace
}  // namespace pilotd
