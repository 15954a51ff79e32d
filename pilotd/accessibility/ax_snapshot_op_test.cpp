// Tests of the ax_snapshot op over a simulated desktop: the reply of a snapshot, refs
// that resolve afterwards, window choice and its errors, the menu bar alone, the
// browser menu-bar refusal, page checks before and after the walk, and the limits.
#include "pilotd/accessibility/ax_snapshot_op.h"

#include <gtest/gtest.h>

#include "pilotd/capture/browser_page_reader.h"
#include "pilotd/core/ax_attr.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/fakes/pilotd/quiet_user_input_watch.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::json::Value;

// Calls doAXSnapshot in-process on a simulated desktop, with the confinement rules, browser
// reader, locks and snapshot store wired up by hand, so that tests can look at stored refs and
// simulated time as well as the reply. This scene holds an app with a window, one without, one
// that needs manual Accessibility, and a browser whose page changes its URL once it has been read.
// Tests that must interfere in the middle of an op swap in their own browser recognition or
// tripwire, and the deadline test generates a slow scene of its own.
constexpr const char* kScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900},
                "pixel_width": 2880, "pixel_height": 1800}],
  "apps": [
    {"pid": 300, "bundle_id": "com.example.notes", "name": "Notes",
     "bundle_path": "/Applications/Notes.app",
     "menu_bar": {"role": "AXMenuBar", "children": [
       {"role": "AXMenuBarItem", "title": "Apple"}, {"role": "AXMenuBarItem", "title": "Notes"},
       {"role": "AXMenuBarItem", "title": "File"}]}},
    {"pid": 301, "bundle_id": "com.example.empty", "name": "Empty",
     "bundle_path": "/Applications/Empty.app",
     "menu_bar": {"role": "AXMenuBar", "children": [
       {"role": "AXMenuBarItem", "title": "Apple"}, {"role": "AXMenuBarItem", "title": "Empty"}]}},
    {"pid": 302, "bundle_id": "com.example.chat", "name": "Chat", "bundle_path": "/Applications/Chat.app",
     "needs_manual_accessibility": true},
    {"pid": 420, "bundle_id": "com.apple.Safari", "name": "Safari", "bundle_path": "/Applications/Safari.app"}
  ],
  "windows": [
    {"number": 7, "pid": 300, "title": "Notes", "bounds": {"x": 10, "y": 20, "width": 800, "height": 600},
     "children": [
       {"role": "AXButton", "title": "New", "actions": ["AXPress"]},
       {"role": "AXIncrementor", "description": "Size", "actions": ["AXIncrement", "AXDecrement"]}]},
    {"number": 9, "pid": 302, "title": "Chat", "bounds": {"x": 0, "y": 0, "width": 300, "height": 300},
     "children": [{"role": "AXButton", "title": "Send"}]},
    {"number": 101, "pid": 420, "title": "Example", "bounds": {"x": 0, "y": 0, "width": 800, "height": 600},
     "children": [
       {"role": "AXWebArea", "url": "https://example.com/",
        "after_batch_read": {"AXURL": {"url": "https://blocked.example/"}},
        "children": [{"role": "AXLink", "title": "More"}]}]}
  ],
  "bundles": [{"path": "/Applications/Firefox.app", "bundle_id": "org.mozilla.firefox"},
              {"path": "/Applications/Chat.app", "bundle_id": "com.example.chat",
               "frameworks": ["Electron Framework.framework"]}]
})";

// One store serves a whole test, so epochs count up from 1 across its snapshots and refs of an
// earlier one can be looked up later. Members are built in the order they are declared: fixture_
// has to come first, since the references below point into it, and deps_ last, since it is made
// from the others.
class AXSnapshotOpTest : public ::testing::Test {
 protected:
  AXSnapshotOpTest()
      : fixture_(kScene),
        rules_(d_, hub_),
        browsers_(d_, urlPolicy_),
        locks_([](pid_t) { return true; }),
        deps_{d_, rules_, tripwire_, browsers_, abort_, locks_, store_} {}

  // Fills in the allow-list when the request has none, so a case can pass a narrower one. The same
  // JSON feeds both the parsed request and the context, which takes the actor and the URL policy
  // from it.
  Value snapshot(Value request) {
    request["op"] = "ax_snapshot";
    if (!request.contains("allowed_bundle_ids"))
      request["allowed_bundle_ids"] = {"com.example.notes", "com.example.empty", "com.example.chat",
                                       "com.apple.Safari"};
    return doAXSnapshot(deps_, SnapshotRequest::fromJSON(request), OpContext(request));
  }
  // Runs a request that must fail and returns a copy of its error. If the op succeeds, the test is
  // marked as failed and a placeholder error goes back, so that the caller's checks still have
  // something to compare. An exception of another type passes through to the test.
  HelperError failure(const Value& request) {
    try {
      snapshot(request);
    } catch (const HelperError& e) {
      return e;
    }
    ADD_FAILURE() << "no error";
    return HelperError::failed("");
  }

  orv::test::SimFixture fixture_;
  orv::test::FakeClock& clock_ = fixture_.clock;
  orv::sim::SimDesktop& sim_ = fixture_.sim;
  orv::desktop::Desktop& d_ = fixture_.desktop;
  HubIdentity hub_;
  ConfinementRules rules_;
  testing::QuietTripwire tripwire_;
  CurrentURLPolicy urlPolicy_;
  BrowserPageReader browsers_;
  AbortState abort_;
  PidLocks locks_;
  SnapshotStore store_;
  AXOpDeps deps_;
};

TEST_F(AXSnapshotOpTest, AnswersTheSnapshotAndRecordsIt) {
  const Value reply = snapshot({{"app", "  Notes\t"}});
  // Three elements give five refs, because the incrementor's two actions get lines of their own,
  // while the button's AXPress gets none. The blanks around the app name don't matter, and the
  // scale factor 2.0 is the display's 2880 pixels over 1440 points.
  EXPECT_EQ(reply, (Value{{"text",
                           "s1:e1 AXWindow \"Notes\"\n"
                           "  s1:e2 AXButton \"New\"\n"
                           "  s1:e3 AXIncrementor \"Size\"\n"
                           "    s1:e4 AXAction \"increment\"\n"
                           "    s1:e5 AXAction \"decrement\"\n"},
                          {"epoch", 1},
                          {"node_count", 5},
                          {"truncated", false},
                          {"bundle_id", "com.example.notes"},
                          {"window",
                           {{"window_id", 7},
                            {"title", "Notes"},
                            {"x", 10.0},
                            {"y", 20.0},
                            {"width_points", 800.0},
                            {"height_points", 600.0},
                            {"scale_factor", 2.0}}}}));
  // Looks up the fourth ref as a later op would. It must lead to the Notes process and to the
  // increment action, which shows that the record kept the actions next to the elements. The empty
  // tag matches a request without an actor.
  const ResolvedRef ref = store_.resolveRef("s1:e4", "");
  EXPECT_EQ(ref.pid(), 300);
  EXPECT_EQ(ref.pseudo, AXPseudo::increment());

  // The second snapshot takes epoch 2 and adds the menu bar after the window. Numbering runs on
  // from the window's five refs, so "File" gets e6: the Apple menu and the one titled like the app
  // come before it in the scene but take no ref.
  const Value actor = snapshot({{"app", "com.example.notes"},
                                {"actor", {{"id", "agent-1"}}},
                                {"window_id", 7},
                                {"include_menubar", true}});
  EXPECT_EQ(actor["epoch"], 2);
  const std::string text = actor["text"];
  EXPECT_EQ(text.rfind("a2qe1s.s2:e1 AXWindow \"Notes\"\n", 0), 0U) << text;
  EXPECT_NE(text.find("a2qe1s.s2:e6 AXMenuBarItem \"File\"\n"), std::string::npos) << text;
  // The snapshot was filed under the actor's tag, so its ref without that tag must not resolve.
  EXPECT_THROW((void)store_.resolveRef("s2:e1", ""), HelperError);
}

TEST_F(AXSnapshotOpTest, SwitchesManualAccessibilityOnFirst) {
  // The scene marks Chat as needing manual Accessibility. The op switches that on before it picks
  // the window, and the "Send" line shows that the window's content could then be read.
  EXPECT_EQ(snapshot({{"app", "Chat"}})["text"],
            "s1:e1 AXWindow \"Chat\"\n  s1:e2 AXButton \"Send\"\n");
}

TEST_F(AXSnapshotOpTest, MenuBarAloneForAnAppWithoutWindow) {
  // Both menus of this app, Apple and its own, are left out of the walk, so nothing remains to
  // list. That still counts as a success, with an empty text, no nodes, an epoch used and no
  // window key.
  const Value reply = snapshot({{"app", "Empty"}, {"include_menubar", true}});
  EXPECT_EQ(reply, (Value{{"text", ""},
                          {"epoch", 1},
                          {"node_count", 0},
                          {"truncated", false},
                          {"bundle_id", "com.example.empty"}}));
}

TEST_F(AXSnapshotOpTest, Failures) {
  // The page is at example.com when the op starts and moves to blocked.example after its first
  // batch read. The first policy therefore fails the check before the walk, while the second
  // passes it and fails the check after the walk.
  const Value blockExample = {{"policy_blocked_domains", {"example.com"}}};
  const Value blockLater = {{"policy_blocked_domains", {"blocked.example"}}};
  // textStart is compared as a prefix, so long messages needn't be repeated in full. The menu-bar
  // refusals have an empty bundleId because they are thrown before the app is resolved as a
  // target.
  struct Case {
    std::string name;
    Value request;
    std::string code;
    std::string textStart;
    std::string reason;
    std::string bundleId;
  };
  // The menu-bar cases take different routes through namesBrowser. Firefox isn't running, so it is
  // found through its installed bundle, whose id is then checked. The nightly id is neither
  // running nor installed in this scene, so it can match by its prefix alone.
  const Case cases[] = {
      {"unknown window id",
       {{"app", "Notes"}, {"window_id", 99}},
       "ACTION_FAILED",
       "ACTION_FAILED: Notes has no window 99; omit window_id for its main window",
       "NO_WINDOW",
       "com.example.notes"},
      {"no window",
       {{"app", "Empty"}},
       "ACTION_FAILED",
       "ACTION_FAILED: Empty has no open window",
       "NO_WINDOW",
       "com.example.empty"},
      {"browser menu bar by bundle id",
       {{"app", "com.apple.Safari"}, {"include_menubar", true}},
       "APP_DENIED",
       "APP_DENIED: the menu bar isn't available for browsers",
       "",
       ""},
      {"installed browser, not running",
       {{"app", "Firefox"}, {"include_menubar", true}},
       "APP_DENIED",
       "APP_DENIED: the menu bar isn't available for browsers",
       "",
       ""},
      {"installed browser after a no-break space",
       {{"app", "\u00a0Firefox\t"}, {"include_menubar", true}},
       "APP_DENIED",
       "APP_DENIED: the menu bar isn't available for browsers",
       "",
       ""},
      {"browser prefix",
       {{"app", "org.mozilla.firefox.nightly"}, {"include_menubar", true}},
       "APP_DENIED",
       "APP_DENIED: the menu bar isn't available for browsers",
       "",
       ""},
      {"not allowed",
       {{"app", "Notes"}, {"allowed_bundle_ids", {"com.apple.Safari"}}},
       "APP_NOT_ALLOWED",
       "APP_NOT_ALLOWED: Notes (com.example.notes)",
       "",
       "com.example.notes"},
      {"page fails before the walk",
       {{"app", "Safari"}, {"url_policy", blockExample}},
       "URL_BLOCKED",
       "URL_BLOCKED",
       "",
       "com.apple.Safari"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HelperError e = failure(c.request);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.text.substr(0, c.textStart.size()), c.textStart) << e.text;
    EXPECT_EQ(e.reason, c.reason);
    EXPECT_EQ(e.bundleId, c.bundleId);
  }

  // The page turns bad while the walk reads it: the op fails and records nothing.
  const Value turned = {{"app", "Safari"}, {"url_policy", blockLater}};
  // This failure comes after the walk, when the elements have been read but recordSnapshot hasn't
  // been called.
  const HelperError e = failure(turned);
  EXPECT_EQ(e.code, "URL_BLOCKED");
  // The failed op had already taken an epoch, and the cases above fail before they take one. So
  // the op used 1, this call returns 2, and subtracting 1 gives the epoch whose refs must not
  // resolve.
  const std::int64_t failedEpoch = store_.nextSnapshotEpoch() - 1;
  EXPECT_TRUE(store_.axSnapshotsProcesses().empty());
  EXPECT_THROW((void)store_.resolveRef("s" + std::to_string(failedEpoch) + ":e1", ""), HelperError);
}

// Browser recognition that lets another process take the app's pid while the app's
// manual Accessibility is switched on (the op then waits for the app to build its tree).
class PidTakenDuringSwitch final : public BrowserRecognition {
 public:
  // Keeps a reference to the inner reader, which must outlive this object. Apart from
  // ensureBrowserAX, the methods just forward to it.
  PidTakenDuringSwitch(BrowserPageReader& inner, std::function<void()> takePid)
      : inner_(inner), takePid_(std::move(takePid)) {}
  [[nodiscard]] bool isBrowserBundleId(std::string_view id) const override {
    return inner_.isBrowserBundleId(id);
  }
  bool isBrowserLike(const orv::desktop::RunningApp& app, bool reprobe) override {
    return inner_.isBrowserLike(app, reprobe);
  }
  // The order matters: the real switch is made while the app still runs, and the pid changes hands
  // right after it, before the op asks for the application element.
  void ensureBrowserAX(const orv::desktop::RunningApp& app) override {
    inner_.ensureBrowserAX(app);
    takePid_();
  }
  void checkBrowserWindow(const orv::desktop::RunningApp& app,
                          const orv::desktop::AXElementRef& window,
                          const PagePolicy& policy) override {
    inner_.checkBrowserWindow(app, window, policy);
  }
  void checkBrowserFocused() override { inner_.checkBrowserFocused(); }
  void checkBrowserAt(orv::desktop::Point point) override { inner_.checkBrowserAt(point); }
  void checkOmniboxBeforeReturn() override { inner_.checkOmniboxBeforeReturn(); }

 private:
  BrowserPageReader& inner_;
  std::function<void()> takePid_;
};

// The op asks for the application element by process instance, not by bare pid. With 302 now held
// by another process it gets none, and answers that the app quit before it looks for a window.
TEST_F(AXSnapshotOpTest, ReadsOnlyTheProcessItChecked) {
  // Chat quits while its manual Accessibility settles, and a secret app starts with its
  // pid: the op must not walk the secret app's window and file it under Chat.
  PidTakenDuringSwitch browsers(browsers_, [this] {
    // Chat has to end before the new app is added, since both use pid 302. The scene helpers
    // return an error text, so an empty string means the app or window was added.
    sim_.world().terminate(302);
    sim_.world().write([](orv::sim::WorldState& s) {
      ASSERT_EQ(orv::sim::addSceneApp(s, Value::parse(R"({"pid": 302, "bundle_id":
                "com.example.secret", "name": "Secret"})")),
                "");
      ASSERT_EQ(orv::sim::addSceneWindow(s, Value::parse(R"({"number": 77, "pid": 302,
                "title": "Secret", "bounds": {"x": 0, "y": 0, "width": 300, "height": 300},
                "children": [{"role": "AXStaticText", "value": "hunter2"}]})")),
                "");
    });
  });
  // Same parts as deps_ but for the browser recognition. Sharing store_ lets the last check see
  // whether this op recorded anything.
  const AXOpDeps deps{d_, rules_, tripwire_, browsers, abort_, locks_, store_};
  const Value request = {{"op", "ax_snapshot"},
                         {"app", "Chat"},
                         {"include_menubar", false},
                         {"allowed_bundle_ids", {"com.example.chat"}}};
  try {
    const Value reply = doAXSnapshot(deps, SnapshotRequest::fromJSON(request), OpContext(request));
    ADD_FAILURE() << "answered " << reply.dump();
  } catch (const HelperError& e) {
    // The error names Chat, the app that was resolved and checked, and not the app that now owns
    // the pid.
    EXPECT_EQ(e.text, "ACTION_FAILED: Chat quit; call bind_app again");
    EXPECT_EQ(e.bundleId, "com.example.chat");
  }
  EXPECT_TRUE(store_.axSnapshotsProcesses().empty());
}

// An app whose every Accessibility call takes `latencyMs`, with `menuItems` menus and
// `windows` windows (numbered from 1000, the last one on top of the list).
std::string slowAppScene(int latencyMs, int menuItems, int windows) {
  // Builds the JSON lists by hand, with a comma before each entry but the first: for i = 1 the
  // entry is ,{"role": "AXMenuBarItem", "title": "Menu 1"}.
  std::string menus;
  for (int i = 0; i < menuItems; ++i) {
    menus += std::string(i ? "," : "") + R"({"role": "AXMenuBarItem", "title": "Menu )" +
             std::to_string(i) + R"("})";
  }
  std::string list;
  for (int i = 0; i < windows; ++i) {
    // Window i gets number 1000 + i and is placed i points from the left edge, so windows differ
    // in number, title and position.
    list += std::string(i ? "," : "") + R"({"number": )" + std::to_string(1000 + i) +
            R"(, "pid": 500, "title": "W)" + std::to_string(i) + R"(", "bounds": {"x": )" +
            std::to_string(i) + R"(, "y": 0, "width": 300, "height": 200}})";
  }
  return R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}}],
    "apps": [{"pid": 500, "bundle_id": "com.example.slow", "name": "Slow",
              "bundle_path": "/Applications/Slow.app", "ax_latency_ms": )" +
         std::to_string(latencyMs) + R"(, "menu_bar": {"role": "AXMenuBar", "children": [)" +
         menus + R"(]}}], "windows": [)" + list + "]}";
}

TEST(AXSnapshotDeadline, BoundsTheReadsBeforeTheWalkToo) {
  struct Case {
    const char* name;
    int latencyMs;
    int menuItems;
    int windows;
    Value request;
  };
  // The first case spends its time on the menu bar, the second on the window search before the
  // walk. With 300 windows the last number is 1000 + 299 = 1299, the one asked for.
  const Case cases[] = {
      {"200 menus at 100 ms a call", 100, 200, 1, {{"include_menubar", true}}},
      {"300 windows at 50 ms a call, looking for the last", 50, 2, 300, {{"window_id", 1299}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new desktop, store and clock for each case, so time used up by one case doesn't count in
    // the next.
    orv::test::SimFixture desk(slowAppScene(c.latencyMs, c.menuItems, c.windows));
    const HubIdentity hub;
    const ConfinementRules rules(desk.desktop, hub);
    testing::QuietTripwire tripwire;
    const CurrentURLPolicy urlPolicy;
    BrowserPageReader browsers(desk.desktop, urlPolicy);
    AbortState abort;
    PidLocks locks([](pid_t) { return true; });
    SnapshotStore store;
    const AXOpDeps deps{desk.desktop, rules, tripwire, browsers, abort, locks, store};
    Value request = c.request;
    request["app"] = "Slow";
    request["allowed_bundle_ids"] = {"com.example.slow"};

    // This is the simulated clock, which the scene's latency moves forward, so the test measures
    // the cost of calls without waiting for it.
    const auto start = desk.clock.now();
    try {
      // Two outcomes are right when time runs out: a snapshot marked as truncated, or NO_WINDOW
      // when the search ended before the window was found. A complete snapshot would fail the
      // test.
      EXPECT_TRUE(
          doAXSnapshot(deps, SnapshotRequest::fromJSON(request), OpContext(request))["truncated"]
              .get<bool>());
    } catch (const HelperError& e) {
      EXPECT_EQ(e.reason, "NO_WINDOW") << e.text;  // the search ran out of time
    }
    // The deadline plus the few calls that finish the snapshot (the reply's window facts),
    // not one call per menu or window: unbounded, these took 20 s and 60 s.
    EXPECT_LE(desk.clock.now() - start, std::chrono::milliseconds(3000 + 10 * c.latencyMs));
  }
}

// A tripwire that aborts the op's agent when told of its target: the abort then comes
// after the op's first check, as one does while the op waits for the app's lock.
class AbortingTripwire final : public ActivationTripwire {
 public:
  // Shares the AbortState that the op's deps hold. If it had one of its own, the op would never
  // see the abort.
  explicit AbortingTripwire(AbortState& abort) : abort_(abort) {}
  void ensureActivationTripwire() override {}
  void tripwireOpBegan(std::string_view /*tag*/) override {}
  void tripwireOpEnded(std::string_view /*tag*/) override {}
  std::optional<std::string> takeNote(std::string_view /*tag*/) override { return std::nullopt; }
  std::optional<std::string> peekNote(std::string_view /*tag*/) override { return std::nullopt; }
  void noteHelperActivation(const orv::desktop::RunningApp& /*app*/) override {}
  // The op reports its target while it resolves the app, after the check in requireAccessibility
  // and before it takes the lock. The tag is the op's own, so the abort hits just this agent.
  void noteTarget(const orv::desktop::RunningApp& /*app*/, std::string_view tag) override {
    abort_.setActorAborted(tag, true);
  }

 private:
  AbortState& abort_;
};

TEST(AXSnapshotAbort, AnAgentAbortedBeforeItHoldsTheAppsLockReadsNothingOfTheApp) {
  orv::test::SimFixture desk(kScene);
  // Makes each Accessibility call to Notes cost simulated time, so a clock that hasn't moved
  // proves that none was made.
  desk.sim.world().write([](orv::sim::WorldState& s) { s.app(300)->unresponsive = true; });
  const HubIdentity hub;
  const ConfinementRules rules(desk.desktop, hub);
  AbortState abort;
  AbortingTripwire tripwire(abort);
  const CurrentURLPolicy urlPolicy;
  BrowserPageReader browsers(desk.desktop, urlPolicy);
  PidLocks locks([](pid_t) { return true; });
  SnapshotStore store;
  const AXOpDeps deps{desk.desktop, rules, tripwire, browsers, abort, locks, store};
  // The actor is needed here, since the abort is set under the tag that comes from it.
  const Value request = {{"op", "ax_snapshot"},
                         {"app", "Notes"},
                         {"actor", {{"id", "agent-1"}}},
                         {"allowed_bundle_ids", {"com.example.notes"}}};

  const auto start = desk.clock.now();
  try {
    doAXSnapshot(deps, SnapshotRequest::fromJSON(request), OpContext(request));
    ADD_FAILURE() << "no error";
  } catch (const HelperError& e) {
    // The abort is noticed by the check made once the lock is held. That check runs inside
    // tagged(), which is why the error carries the bundle id.
    EXPECT_EQ(e.code, "USER_TAKEOVER") << e.text;
    EXPECT_EQ(e.bundleId, "com.example.notes");
  }
  // Every call to the app that does not answer would wait out its time-out.
  EXPECT_EQ(desk.clock.now(), start);
}

TEST(AXSnapshotLimits, Clamps) {
  struct Case {
    Value request;
    std::int64_t maxNodes;
    std::int64_t maxDepth;
  };
  // Missing keys and values of the wrong type, such as "40" or true, give the defaults 500 and 25
  // and are not clamped. Numbers out of range move to the nearest bound, so -5 becomes 1 and 5000
  // becomes 2000. A whole number written as 40.0 is accepted as 40.
  const Case cases[] = {
      {Value::object(), 500, 25},
      {{{"max_nodes", 0}, {"max_depth", 0}}, 1, 1},
      {{{"max_nodes", -5}, {"max_depth", -3}}, 1, 1},
      {{{"max_nodes", 5000}, {"max_depth", 100}}, 2000, 60},
      {{{"max_nodes", 2000}, {"max_depth", 60}}, 2000, 60},
      {{{"max_nodes", "40"}, {"max_depth", true}}, 500, 25},
      {{{"max_nodes", 40.0}, {"max_depth", 7}}, 40, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    // Goes through fromJSON, because the type rules belong to the parsing and the ranges to
    // axSnapshotLimits; the table covers both together.
    const AXSnapshotLimits limits = axSnapshotLimits(SnapshotRequest::fromJSON(c.request));
    EXPECT_EQ(limits.maxNodes, c.maxNodes);
    EXPECT_EQ(limits.maxDepth, c.maxDepth);
  }
  EXPECT_TRUE(
      axSnapshotLimits(SnapshotRequest::fromJSON({{"interactive_only", true}})).interactiveOnly);
  // The number 1 isn't a boolean, so it counts as absent and the default false holds.
  EXPECT_FALSE(
      axSnapshotLimits(SnapshotRequest::fromJSON({{"interactive_only", 1}})).interactiveOnly);
}

}  // namespace
}  // namespace pilotd
