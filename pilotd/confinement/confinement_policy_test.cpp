// Deny rules, Hub recognition, the error texts and the overlay predicates.
#include "pilotd/confinement/confinement_policy.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "pilotd/confinement/confinement_errors.h"
#include "pilotd/confinement/system_overlay.h"
#include "tests/fakes/pilotd/confinement_desktop.h"

namespace pilotd {
namespace {

using orv::desktop::RunningApp;

// Builds an app from just the fields the Hub and deny rules read. A missing id (nullopt) and an
// empty one ("") are passed through as they are, because the tests check both.
RunningApp makeApp(pid_t pid, std::optional<std::string> bundleId,
                   std::optional<std::string> bundlePath,
                   std::optional<std::string> executablePath = std::nullopt) {
  RunningApp app;
  app.instance = {pid, 1};
  app.bundleId = std::move(bundleId);
  // The same name for every app; the expected error texts below contain it.
  app.localizedName = "App";
  app.bundlePath = std::move(bundlePath);
  app.executablePath = std::move(executablePath);
  return app;
}

// The size check also catches a duplicate: the set would merge two equal entries and the count
// would fall below 33.
TEST(ConfinementPolicy, DenyListHasItsThirtyThreeIds) {
  EXPECT_EQ(denyBundleIds().size(), 33U);
  EXPECT_TRUE(denyBundleIds().contains("com.googlecode.iterm2"));
  EXPECT_FALSE(denyBundleIds().contains("com.apple.terminal"));  // case matters
}

TEST(ConfinementPolicy, HubAndDenyVerdicts) {
  testing::ConfinementDesktop d;
  // The paths include an empty entry and one with a trailing slash on purpose. If the empty one
  // were not skipped, the ordinary app below would be taken for the Hub.
  const HubIdentity hub{{1, 4242}, {"/Apps/Hub.app", "", "/Opt/Other/"}, {"org.orv.hub"}};
  const ConfinementRules policy(d.desktop, hub);
  struct Case {
    const char* name;
    RunningApp app;
    bool hub;
    bool deniedForKeyboard;
    bool deniedForPointer;
  };
  // Several rows leave just one sign of the Hub, so that each sign is tested by itself. The link
  // row has an id the Hub does not have and can match only through the resolved path; the copy row
  // has a foreign path and can match only by id; the pid rows have neither. The two rows without a
  // usable id are the ones where keyboard and pointer verdicts differ.
  const Case cases[] = {
      {"the Hub's bundle", makeApp(50, "org.orv.hub", "/Apps/Hub.app"), true, true, true},
      {"an executable inside the Hub's bundle",
       makeApp(51, std::nullopt, std::nullopt, "/Apps/Hub.app/Contents/MacOS/Hub"), true, true,
       true},
      {"a bundle whose path only begins like the Hub's",
       makeApp(52, "org.orv.hub2", "/Apps/Hub.app2"), false, false, false},
      // Other processes of the Hub's app: from a link to its bundle, from a copy.
      {"started from a link to the Hub's bundle",
       makeApp(58, "org.orv.hub.beta", "/Applications/Hub Link.app"), true, true, true},
      {"an executable inside a link to the Hub's bundle",
       makeApp(59, std::nullopt, std::nullopt, "/Applications/Hub Link.app/Contents/MacOS/Hub"),
       true, true, true},
      {"a copy carrying the Hub's bundle id",
       makeApp(60, "org.orv.hub", "/Applications/Hub Copy.app"), true, true, true},
      {"a Hub path given with a trailing slash", makeApp(53, "org.other", "/Opt/Other/Tool.app"),
       true, true, true},
      {"the Hub by pid", makeApp(4242, "com.example.anything", "/Applications/X.app"), true, true,
       true},
      {"the parent by pid", makeApp(1, "com.example.anything", "/Applications/X.app"), true, true,
       true},
      {"no bundle id", makeApp(54, std::nullopt, "/usr/local/tool"), false, true, false},
      {"an empty bundle id", makeApp(55, "", "/usr/local/tool"), false, true, false},
      {"a deny-listed id",
       makeApp(56, "com.apple.Terminal", "/System/Applications/Utilities/Terminal.app"), false,
       true, true},
      {"an ordinary app", makeApp(57, "com.example.notes", "/Applications/Notes.app"), false, false,
       false},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure message, since all rows share the same three checks.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(policy.isHub(c.app), c.hub);
    EXPECT_EQ(policy.isDenied(c.app, /*keyboard=*/true), c.deniedForKeyboard);
    EXPECT_EQ(policy.isDenied(c.app, /*keyboard=*/false), c.deniedForPointer);
  }
}

// Covers apps that are not running, so no pid can help: only the bundle path and the id decide.
TEST(ConfinementPolicy, AnInstalledBundleThatWouldBeTheHub) {
  testing::ConfinementDesktop d;
  const HubIdentity hub{{1}, {"/Apps/Hub.app"}, {"org.orv.hub"}};
  const ConfinementRules policy(d.desktop, hub);
  EXPECT_TRUE(policy.isHubBundle("/Apps/Hub.app", "org.orv.hub"));
  // With no id given, this can pass only if the fake desktop resolves the link to the Hub's
  // bundle.
  EXPECT_TRUE(policy.isHubBundle("/Applications/Hub Link.app", std::nullopt));
  // The reverse case: the path is foreign and the id alone identifies the Hub.
  EXPECT_TRUE(policy.isHubBundle("/Applications/Hub Copy.app", "org.orv.hub"));
  EXPECT_FALSE(policy.isHubBundle("/Applications/Notes.app", "com.example.notes"));
  // An empty id is no match, and the path lies outside the Hub's.
  EXPECT_FALSE(policy.isHubBundle("/Applications/Tool.app", ""));
}

TEST(ConfinementPolicy, HubPathEntries) {
  struct Case {
    std::vector<std::string> entries;
    const char* candidate;
    bool matches;
  };
  // The entry ending in "//" shows that all trailing slashes go, not just one. The entries "" and
  // "/" both end up empty and must match nothing, although every absolute path begins with them.
  const Case cases[] = {
      {{"/Apps/Hub.app"}, "/Apps/Hub.app", true},
      {{"/Apps/Hub.app"}, "/Apps/Hub.app/Contents/MacOS/Hub", true},
      {{"/Apps/Hub.app"}, "/Apps/Hub.app2", false},
      {{"/Apps/Hub.app/"}, "/Apps/Hub.app", true},
      {{"/Apps/Hub.app//"}, "/Apps/Hub.app/Contents", true},
      {{""}, "/Applications/Notes.app", false},
      {{"/"}, "/Applications/Notes.app", false},
      {{}, "/Apps/Hub.app", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.candidate);
    EXPECT_EQ(hubPathMatches(c.entries, c.candidate), c.matches);
  }
}

TEST(ConfinementPolicy, AllowedApps) {
  struct Case {
    const char* name;
    std::optional<BundleIdSet> allowed;
    std::optional<std::string> bundleId;
    bool expected;
  };
  // The first two rows and the third show the difference between no set, which allows everything,
  // and an empty set, which allows nothing. The last two rows put "" in the set to show that an
  // app without a usable id cannot get in by matching it.
  const Case cases[] = {
      {"unconfined allows any app", std::nullopt, "com.a", true},
      {"unconfined allows an app without bundle id", std::nullopt, std::nullopt, true},
      {"an empty set allows nothing", BundleIdSet{}, "com.a", false},
      {"a listed app", BundleIdSet{"com.a"}, "com.a", true},
      {"an unlisted app", BundleIdSet{"com.a"}, "com.b", false},
      {"matching is exact", BundleIdSet{"com.a"}, "com.A", false},
      {"no bundle id even with \"\" listed", BundleIdSet{""}, std::nullopt, false},
      {"an empty bundle id even with \"\" listed", BundleIdSet{""}, "", false},
  };
  testing::ConfinementDesktop d;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pid and path stay the same or absent in every row, so only the allowed set and the bundle id
    // can change the result.
    EXPECT_EQ(d.policy(c.allowed).isAllowed(makeApp(57, c.bundleId, std::nullopt)), c.expected);
  }
}

// Background work (preview streams, watchers, background ops) is handed the rules only:
// they answer for the deny list and the Hub, and offer no allowed set that could read
// "unconfined" outside a foreground op. Such a set comes only with an op.
template <typename T>
concept AnswersAllowed = requires(const T& t, const RunningApp& app) {
  // Nothing here is run: the concept holds when both calls would compile on a const object.
  t.isAllowed(app);
  t.allowed();
};
// These four checks fail the build, not a test run, if the two classes lose their separation.
static_assert(!AnswersAllowed<ConfinementRules>);
static_assert(AnswersAllowed<ConfinementPolicy>);
// The allowed set has no default, so code that wants an unconfined policy must pass nullopt
// explicitly.
static_assert(!std::is_constructible_v<ConfinementPolicy, const ConfinementRules&>);
static_assert(!std::is_convertible_v<const ConfinementRules&, const ConfinementPolicy&>);

TEST(ConfinementErrors, Texts) {
  const RunningApp notes = makeApp(57, "com.example.notes", "/Applications/Notes.app");
  RunningApp anonymous = makeApp(58, std::nullopt, std::nullopt);
  // With the name gone as well, appNameText has to fall back to the bundle id text, which is why
  // the expected message has "no bundle id" twice.
  anonymous.localizedName.reset();

  const HelperError denied = deniedError(anonymous);
  EXPECT_EQ(denied.code, "APP_DENIED");
  EXPECT_EQ(denied.text,
            "APP_DENIED: no bundle id (no bundle id) is on the computer-use deny list; the agent "
            "may not control it. "
            "Use another approach or ask the user to do this step.");
  // The field stays empty even though the text has the placeholder.
  EXPECT_EQ(denied.bundleId, "");
  EXPECT_EQ(deniedError(notes).bundleId, "com.example.notes");
  // The overload that takes texts leaves the field empty, although it was given a real id.
  EXPECT_EQ(deniedError("Keychain Access", "com.apple.keychainaccess").bundleId, "");

  // The ids are given in reverse order; the expected "org.a, org.b" shows that the list follows
  // the set's order and not the caller's.
  const HelperError listed = notAllowedError(notes, BundleIdSet{"org.b", "org.a"});
  EXPECT_EQ(listed.code, "APP_NOT_ALLOWED");
  EXPECT_EQ(listed.text,
            "APP_NOT_ALLOWED: that input would reach App (com.example.notes), which is not allowed "
            "in this "
            "conversation (allowed: org.a, org.b). Use focus_app on the app you need (the user "
            "will be asked) and "
            "take a new screenshot; never click the Dock, menu-bar extras or other apps.");
  EXPECT_EQ(listed.bundleId, "com.example.notes");
  // An empty set must give the wording that asks for focus_app, not a message with an empty list.
  EXPECT_EQ(notAllowedText(notes, BundleIdSet{}).text,
            "APP_NOT_ALLOWED: call focus_app(\"App\") for the app you need first; input only goes "
            "to apps allowed "
            "for this conversation.");
  EXPECT_EQ(notAllowedText(notes, BundleIdSet{}).bundleId, "");
  EXPECT_EQ(driftError(notes).text,
            "APP_NOT_ALLOWED: the frontmost app changed to App (com.example.notes), which is not "
            "allowed; the batch "
            "was stopped. Use focus_app on your task app and take a new screenshot.");
}

TEST(SystemOverlay, PassThroughNeedsNinetyPercentInCoreServices) {
  // An area of 1000 × 800 = 800,000, against which the frames below are measured.
  const orv::desktop::Rect display{{0, 0}, {1000, 800}};
  struct Case {
    const char* name;
    const char* bundleId;
    const char* path;
    std::optional<orv::desktop::Rect> frame;
    bool passes;
  };
  // Spotlight's 1000 × 760 frame is 760,000 of 800,000, or 95 %, and passes; Control Center's 500
  // × 800 is 400,000, or 50 %, and does not. The later rows each spoil one condition: the path,
  // the bundle id, a missing frame, or a full-sized frame that starts at x 2000 and so overlaps
  // nothing of the display.
  const Case cases[] = {
      {"Spotlight over 95 %", "com.apple.Spotlight", "/System/Library/CoreServices/Spotlight.app",
       orv::desktop::Rect{{0, 20}, {1000, 760}}, true},
      {"Control Center over 50 %", "com.apple.controlcenter",
       "/System/Library/CoreServices/ControlCenter.app", orv::desktop::Rect{{0, 0}, {500, 800}},
       false},
      {"Spotlight outside CoreServices", "com.apple.Spotlight", "/Applications/Spotlight.app",
       orv::desktop::Rect{{0, 0}, {1000, 800}}, false},
      {"an app that is no overlay", "com.example.notes", "/System/Library/CoreServices/Notes.app",
       orv::desktop::Rect{{0, 0}, {1000, 800}}, false},
      {"no frame", "com.apple.dock", "/System/Library/CoreServices/Dock.app", std::nullopt, false},
      {"a frame off the display", "com.apple.dock", "/System/Library/CoreServices/Dock.app",
       orv::desktop::Rect{{2000, 0}, {1000, 800}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isOverlayPassThrough(c.bundleId, c.path, c.frame, display), c.passes);
  }
  // A display with no area gives no share to compute, and the answer must then be false.
  EXPECT_FALSE(isOverlayPassThrough("com.apple.dock", "/System/Library/CoreServices/Dock.app",
                                    orv::desktop::Rect{{0, 0}, {10, 10}}, orv::desktop::Rect{}));
}

TEST(SystemOverlay, AppsCoverageAndMenuBar) {
  testing::ConfinementDesktop d;
  // Both apps come from the fake desktop, so these lines depend on 107 being one of its overlays
  // and 100 not.
  EXPECT_TRUE(isSystemOverlayApp(d.app(107), d.desktop.bundles));
  EXPECT_FALSE(isSystemOverlayApp(d.app(100), d.desktop.bundles));
  // The rectangle grown by 1 pt must hold the whole display under the point.
  EXPECT_TRUE(coversDisplay({{1, 1}, {998, 798}}, {10, 10}, d.desktop.displays));
  // Grown by 1 pt this spans x 1 to 1001, so the strip from x 0 to 1 stays uncovered.
  EXPECT_FALSE(coversDisplay({{2, 1}, {998, 798}}, {10, 10}, d.desktop.displays));
  // The point selects the display to cover: at x 1500 it is the second one, and the first may stay
  // uncovered.
  EXPECT_TRUE(coversDisplay({{1000, 0}, {800, 600}}, {1500, 10}, d.desktop.displays));
  EXPECT_FALSE(
      coversDisplay({{0, 0}, {5000, 5000}}, {-50, -50}, d.desktop.displays));  // no display there
  EXPECT_EQ(menuBarHeight(d.desktop.displays), 25);
}

}  // namespace
}  // namespace pilotd
