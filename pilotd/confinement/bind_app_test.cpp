// bind_app and the background-target gate on the simulated desktop.
#include "pilotd/confinement/bind_app.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "pilotd/confinement/background_target.h"
#include "pilotd/core/helper_error.h"
#include "platform/sim/scene.h"
#include "tests/fakes/pilotd/confinement_desktop.h"

namespace pilotd {
namespace {

using orv::desktop::RunningApp;
using orv::json::Value;

// The tripwire, focus guard and browser recognition, recording what they are told;
// browsers are the bundle ids listed.
class Recorder final : public ActivationTripwire, public FocusGuard, public BrowserRecognition {
 public:
  /// A recorder installed in the desktop's context.
  template <typename Desk>
  static std::shared_ptr<Recorder> installIn(Desk& d) {
    // One object fills all three roles, so a test reads what the op told each of them from a
    // single place.
    auto rec = std::make_shared<Recorder>();
    d.context.tripwire = rec;
    d.context.focusGuard = rec;
    d.context.browsers = rec;
    return rec;
  }

  // The empty overrides exist because the interfaces need them; these tests record only targets,
  // launch guards and manual Accessibility calls.
  void ensureActivationTripwire() override {}
  void tripwireOpBegan(std::string_view /*tag*/) override {}
  void tripwireOpEnded(std::string_view /*tag*/) override {}
  std::optional<std::string> takeNote(std::string_view /*tag*/) override { return std::nullopt; }
  std::optional<std::string> peekNote(std::string_view /*tag*/) override { return std::nullopt; }
  void noteHelperActivation(const RunningApp& /*app*/) override {}
  void noteTarget(const RunningApp& app, std::string_view tag) override {
    // An op may run on a `std::async` thread in these tests, so the recorded lists are changed
    // under the lock.
    std::lock_guard hold(lock);
    targets.push_back(app.bundleId.value_or("") + "@" + std::string(tag));
  }
  void guardLaunchFocus(const RunningApp& app, const std::optional<RunningApp>& previous,
                        orv::desktop::Clock::TimePoint /*start*/) override {
    std::lock_guard hold(lock);
    // "-" stands for no previous app, which keeps it apart from a previous app without a bundle
    // id.
    guarded.push_back(app.bundleId.value_or("") + " over " +
                      (previous ? previous->bundleId.value_or("") : "-"));
  }
  [[nodiscard]] bool isBrowserBundleId(std::string_view bundleId) const override {
    return browsers.contains(bundleId);
  }
  bool isBrowserLike(const RunningApp& app, bool /*reprobe*/) override { return isBrowser(app); }
  void ensureBrowserAX(const RunningApp& app) override {
    std::lock_guard hold(lock);
    // Repeated calls are recorded again, not merged, so a test comparing the whole list also
    // checks how often the switch was asked for.
    manualAX.push_back(app.bundleId.value_or(""));
  }
  void checkBrowserWindow(const RunningApp& /*app*/, const orv::desktop::AXElementRef& /*window*/,
                          const PagePolicy& /*policy*/) override {}
  void checkBrowserFocused() override {}
  void checkBrowserAt(orv::desktop::Point /*point*/) override {}
  void checkOmniboxBeforeReturn() override {}

  // Guards the three vectors below; the browser set is not changed after construction and is read
  // without it.
  std::mutex lock;
  std::vector<std::string> targets;  // "<bundle id>@<tag>"
  std::vector<std::string> manualAX;
  std::vector<std::string> guarded;
  // Safari is listed on purpose: `needsManualAX` must turn it down although recognition calls it a
  // browser.
  BundleIdSet browsers{"com.example.browser", "com.apple.Safari"};
};

// The default actor "agent-1" gives the tag "a2qe1s" in the expected targets, so changing it means
// changing those strings too.
Value request(const char* app, const char* actor = "agent-1") {
  return Value{{"op", "bind_app"}, {"app", app}, {"actor", {{"id", actor}}}};
}

template <typename Desk>
Value bindApp(Desk& d, const Value& params) {
  // The request and the context are both read from the same JSON, so the tests cover the parsing
  // of names and actors as well as the op.
  return doBindApp(d.rules(), d.context, AppRequest::fromJSON(params), OpContext(params));
}

std::optional<pid_t> runningPid(const orv::desktop::Desktop& desktop, const std::string& bundleId) {
  // An app without a bundle id does not match, since an empty optional differs from any string.
  for (const auto& a : desktop.workspace.runningApps())
    if (a.bundleId == bundleId) return a.pid();
  return std::nullopt;
}

TEST(BindApp, LaunchesInTheBackground) {
  // A real clock, because nothing here advances a simulated one while bind_app waits for the
  // launch and then for the window.
  testing::RealClockConfinementDesktop d;
  const auto rec = Recorder::installIn(d);
  // Chat opens its first window 300 ms after it starts; bind_app waits for it.
  const Value reply = bindApp(d, request("chat"));
  // The pid is assigned at launch, so the expected reply takes it from the workspace.
  const auto pid = runningPid(d.desktop, "com.example.chat");
  // An assertion, not an expectation, because the pid is dereferenced just below.
  ASSERT_TRUE(pid);
  EXPECT_EQ(reply, (Value{{"resolved_bundle_id", "com.example.chat"},
                          {"app_name", "Chat"},
                          {"pid", *pid},
                          {"has_window", true}}));
  EXPECT_EQ(d.front(), 100);  // the user's front app stays in front
  std::lock_guard hold(rec->lock);
  // Noted as the actor's target by the launch and again by the op.
  EXPECT_EQ(rec->targets,
            (std::vector<std::string>{"com.example.chat@a2qe1s", "com.example.chat@a2qe1s"}));
  // Notes was in front before the open, and the guard must be told of it and not of Chat.
  EXPECT_EQ(rec->guarded, std::vector<std::string>{"com.example.chat over com.example.notes"});
  EXPECT_EQ(rec->manualAX, std::vector<std::string>{"com.example.chat"});  // an Electron app
}

TEST(BindApp, RunningAppsGetOneLook) {
  struct Case {
    const char* app;
    const char* bundleId;
    bool hasWindow;
  };
  // Spaces and tabs around a name are dropped. The second app is running without a window, which
  // shows that bind_app reports false at once and does not wait for one to open.
  const Case cases[] = {
      {" \tMail\t", "com.example.mail", true},
      {"com.example.pages.copy", "com.example.pages.copy", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app);
    // A new desktop and recorder for each case, so neither the clock nor the records carry over.
    testing::ConfinementDesktop d;
    const auto rec = Recorder::installIn(d);
    const auto start = d.clock.now();
    const Value reply = bindApp(d, request(c.app));
    EXPECT_EQ(reply["resolved_bundle_id"], c.bundleId);
    EXPECT_EQ(reply["has_window"], c.hasWindow);
    // The window wait is zero for a running app, so the loop ends before its first 100 ms sleep
    // and the clock has not moved.
    EXPECT_EQ(d.clock.now(), start);  // no wait for a window
    // Only the launch path starts the guard, so an empty list shows that no launch took place.
    EXPECT_TRUE(rec->guarded.empty());
  }
}

TEST(BindApp, Refusals) {
  struct Case {
    const char* app;
    const char* code;
    const char* text;
    // Empty in all these cases: bind_app refuses here with a display name and an id text, which
    // leaves the error without a bundle id. The background check passes the running app to
    // `deniedError` instead, and there the Terminal case expects the id.
    const char* bundleId;
  };
  // The cases stop at different steps of `doBindApp`: no app found, a name that is empty once
  // trimmed, no bundle id, the deny list, the Hub's ids, and last an open that hands back an
  // error. Only that last one gets as far as launching.
  const Case cases[] = {
      {"Nope", "ACTION_FAILED", "ACTION_FAILED: app not found: Nope", ""},
      {"  ", "ACTION_FAILED", "ACTION_FAILED: missing app", ""},
      {"tool", "APP_DENIED",
       "APP_DENIED: tool (no bundle id) is on the computer-use deny list; the agent may not "
       "control it. Use another "
       "approach or ask the user to do this step.",
       ""},
      {"Nameless", "APP_DENIED",
       "APP_DENIED: Nameless (no bundle id) is on the computer-use deny list; the agent may not "
       "control it. Use "
       "another approach or ask the user to do this step.",
       ""},
      {"Keychain Access", "APP_DENIED",
       "APP_DENIED: Keychain Access (com.apple.keychainaccess) is on the computer-use deny list; "
       "the agent may not "
       "control it. Use another approach or ask the user to do this step.",
       ""},
      {"org.orv.hub", "APP_DENIED",
       "APP_DENIED: Hub (org.orv.hub) is on the computer-use deny list; the agent may not control "
       "it. Use another "
       "approach or ask the user to do this step.",
       ""},
      {"org.orv.hub.helper", "APP_DENIED",
       "APP_DENIED: Hub Helper (org.orv.hub.helper) is on the computer-use deny list; the agent "
       "may not control "
       "it. Use another approach or ask the user to do this step.",
       ""},
      {"Broken", "ACTION_FAILED",
       "ACTION_FAILED: bind_app: Broken failed to launch: The file is damaged.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app);
    testing::ConfinementDesktop d;
    const auto rec = Recorder::installIn(d);
    try {
      bindApp(d, request(c.app));
      // Reached only if bind_app returned normally, which is wrong for every case in the table.
      ADD_FAILURE() << "no error";
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.text, c.text);
      EXPECT_EQ(e.bundleId, c.bundleId);
    }
    // Nothing was launched before the refusal.
    EXPECT_FALSE(runningPid(d.desktop, "com.apple.keychainaccess"));
    EXPECT_FALSE(runningPid(d.desktop, "org.orv.hub.helper"));
  }
}

TEST(BindApp, GatesAndTimeOut) {
  {
    SCOPED_TRACE("no Accessibility grant");
    testing::ConfinementDesktop d;
    d.revokeAccessibility();
    const auto rec = Recorder::installIn(d);
    // The inner handler checks the code and throws the error on, so a wrong code and a missing
    // error both fail the test.
    EXPECT_THROW(
        try { bindApp(d, request("Mail")); } catch (const HelperError& e) {
          EXPECT_EQ(e.code, "PERMISSION_MISSING");
          throw;
        },
        HelperError);
    d.abortState->setAborted(true);  // an abort comes first
    try {
      bindApp(d, request("Mail"));
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code, "USER_TAKEOVER");
    }
  }
  {
    SCOPED_TRACE("an open that never completes");
    testing::ConfinementDesktop d;
    const auto rec = Recorder::installIn(d);
    // The op blocks until the simulated clock reaches its time-out, so it runs on another thread
    // while this one moves the clock.
    auto op = std::async(std::launch::async, [&] { return bindApp(d, request("Stuck")); });
    // Each round waits up to 2 ms of real time and then advances the clock by 1 s, so the 15 s
    // pass in a fraction of a second. Small repeated steps matter: a single jump could come before
    // the op has begun its wait, and the time-out would then still lie ahead.
    while (op.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
      d.clock.advance(std::chrono::seconds(1));
    try {
      // `get` throws the op's error again on this thread, where the handler below can check it.
      op.get();
      ADD_FAILURE() << "no error";
    } catch (const HelperError& e) {
      EXPECT_EQ(e.text, "ACTION_FAILED: bind_app: Stuck did not launch within 15s");
    }
  }
}

TEST(BackgroundTarget, NamesAndChecks) {
  struct Case {
    const char* app;
    // Plays two parts: the one bundle id the request allows and, when the case succeeds, the id
    // expected of the app found and of the target noted.
    const char* allowed;
    // An empty code marks a case that must succeed.
    const char* code;
    const char* text;
    const char* bundleId;
  };
  // A trailing newline is not trimmed, unlike spaces and tabs, so "Mail\n" finds nothing and is
  // quoted as it stands. Terminal is found despite the lower-case query and is in the allowed
  // list, yet it is denied, which pins the order of the two checks. Calendar is allowed but not
  // running, and this gate does not launch it.
  const Case cases[] = {
      {"  Mail\t", "com.example.mail", "", "", ""},
      {"Calendar", "com.example.calendar", "ACTION_FAILED",
       "ACTION_FAILED: Calendar is not running; call bind_app(\"Calendar\") first", ""},
      {"Mail\n", "com.example.mail", "ACTION_FAILED",
       "ACTION_FAILED: Mail\n is not running; call bind_app(\"Mail\n\") first", ""},
      {"Mail", "com.example.notes", "APP_NOT_ALLOWED",
       "APP_NOT_ALLOWED: Mail (com.example.mail) is not allowed in this conversation; call "
       "bind_app(\"Mail\") first "
       "(the user will be asked).",
       "com.example.mail"},
      {"com.apple.terminal", "com.apple.Terminal", "APP_DENIED",
       "APP_DENIED: Terminal (com.apple.Terminal) is on the computer-use deny list; the agent may "
       "not control it. "
       "Use another approach or ask the user to do this step.",
       "com.apple.Terminal"},
      {"tool", "", "APP_DENIED",
       "APP_DENIED: tool (no bundle id) is on the computer-use deny list; the agent may not "
       "control it. Use another "
       "approach or ask the user to do this step.",
       ""},
      {"", "", "ACTION_FAILED", "ACTION_FAILED: missing app", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app);
    testing::ConfinementDesktop d;
    const auto rec = Recorder::installIn(d);
    const Value params{
        {"app", c.app}, {"allowed_bundle_ids", {c.allowed}}, {"actor", {{"id", "agent-1"}}}};
    try {
      // The name passes through `requestedApp` first, as the gate expects: that is where "
      // Mail\t" loses its blanks. A request without a name becomes "", which the gate answers with
      // "missing app".
      const RunningApp app = namedBackgroundTarget(
          d.rules(), *rec, requestedApp(params).value_or(""), OpContext(params));
      // Getting here means nothing was thrown, so this fails for a case that expected an error
      // code.
      EXPECT_STREQ(c.code, "");
      EXPECT_EQ(app.bundleId, c.allowed);
      // Exactly one note, unlike a bind_app launch, which makes two.
      EXPECT_EQ(rec->targets, std::vector<std::string>{std::string(c.allowed) + "@a2qe1s"});
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.text, c.text);
      EXPECT_EQ(e.bundleId, c.bundleId);
      // A refused app must not become a target, so the note has to come after all the checks.
      EXPECT_TRUE(rec->targets.empty());
    }
  }
}

TEST(BackgroundTarget, AQuitAppAndErrorStamps) {
  testing::ConfinementDesktop d;
  const auto rec = Recorder::installIn(d);
  // Kept across the quit and the restart below, in the place of a handle that an op still holds.
  const RunningApp mail = d.app(101);
  d.sim.world().terminate(101);
  // Mail is allowed here, so the errors below can come only from the check that the process is
  // still the same one.
  const Value params{{"allowed_bundle_ids", {"com.example.mail"}}};
  try {
    checkBackgroundTarget(d.rules(), *rec, mail, OpContext(params));
    ADD_FAILURE() << "no error";
  } catch (const HelperError& e) {
    EXPECT_EQ(e.text, "ACTION_FAILED: Mail quit; call bind_app again");
  }

  // Mail starts again on the same pid: the new process is allowed, but the handle names
  // the one that quit.
  d.sim.world().write([](orv::sim::WorldState& s) {
    // `ASSERT_EQ` leaves the enclosing function with a plain return, here the lambda, which
    // therefore has to return void. The call is expected to give an empty string when the app was
    // added.
    ASSERT_EQ(orv::sim::addSceneApp(s, Value::parse(R"({"pid": 101, "bundle_id":
              "com.example.mail", "name": "Mail", "bundle_path": "/Applications/Mail.app"})")),
              "");
  });
  // Shows that pid 101 is in use again. The next error must then come from comparing instances,
  // not from finding no process.
  ASSERT_TRUE(d.rules().runningApp(101));
  try {
    checkBackgroundTarget(d.rules(), *rec, mail, OpContext(params));
    ADD_FAILURE() << "no error";
  } catch (const HelperError& e) {
    EXPECT_EQ(e.text, "ACTION_FAILED: Mail quit; call bind_app again");
  }
  // Covers both attempts: neither the ended process nor its successor was noted.
  EXPECT_TRUE(rec->targets.empty());

  // Throws the given error inside `tagged` and returns the bundle id it carries on the way out, or
  // "none" if nothing came out.
  auto stampOf = [&](HelperError thrown) {
    try {
      tagged(mail, [&]() -> int { throw thrown; });
    } catch (const HelperError& e) {
      return e.bundleId;
    }
    return std::string("none");
  };
  // An error without a bundle id takes the id of the app that `tagged` was given.
  EXPECT_EQ(stampOf(HelperError::failed("x")), "com.example.mail");
  HelperError other = HelperError::failed("x");
  other.bundleId = "com.example.other";
  // An id already set is kept, so an error about another app is not pinned on Mail.
  EXPECT_EQ(stampOf(other), "com.example.other");
  // Without an error the body's result passes through unchanged.
  EXPECT_EQ(tagged(mail, [] { return 7; }), 7);
}

TEST(BackgroundTarget, ManualAccessibility) {
  testing::ConfinementDesktop d;
  const auto rec = Recorder::installIn(d);
  // Builds an app by hand with no process behind it, which is enough because the cases turn on the
  // bundle id, the path and the files in the bundle.
  auto app = [](const char* bundleId, const char* path) {
    RunningApp a;
    a.bundleId = bundleId;
    // A null path leaves the field unset, so the case tests an app whose bundle location is
    // unknown.
    if (path) a.bundlePath = path;
    return a;
  };
  struct Case {
    RunningApp app;
    bool needs;
  };
  // Both Safari ids are turned down by their prefix. The browser needs no path, since recognition
  // alone decides it. Chat is no listed browser and qualifies by a framework in its bundle. Notes
  // fails with a path because no such framework is found, and without one because there is nowhere
  // to look.
  const Case cases[] = {
      {app("com.apple.Safari", "/Applications/Safari.app"), false},
      {app("com.apple.SafariTechnologyPreview", "/Applications/Safari Technology Preview.app"),
       false},
      {app("com.example.browser", nullptr), true},
      {app("com.example.chat", "/Applications/Utilities/Chat.app"), true},
      {app("com.example.notes", "/Applications/Notes.app"), false},
      {app("com.example.notes", nullptr), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.app.bundleId);
    EXPECT_EQ(needsManualAX(d.desktop, *rec, c.app), c.needs);
  }
}

}  // namespace
}  // namespace pilotd
