// focus_app on the simulated desktop: refusals, launches, the wait for the front, the
// window move, time-outs and an abort during the launch.
#include "pilotd/confinement/focus_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "pilotd/core/display_info.h"
#include "pilotd/core/helper_error.h"
#include "tests/fakes/pilotd/confinement_desktop.h"

namespace pilotd {
namespace {

using orv::desktop::Rect;
using orv::json::Value;

Value focusRequest(const char* app) {
  return Value{{"op", "focus_app"}, {"app", app}};
}

template <typename Desk>
Value focus(Desk& d, const char* app) {
  return doFocusApp(d.rules(), d.abortState, d.context.tripwire,
                    AppRequest::fromJSON(focusRequest(app)));
}

std::optional<pid_t> runningPid(testing::ConfinementDesktop& d, const std::string& bundleId) {
  for (const auto& a : d.desktop.workspace.runningApps())
    if (a.bundleId == bundleId) return a.pid();
  return std::nullopt;
}

// Moves the fake clock along while `op` runs on another thread, for the waits that only
// end when time passes: 100 ms of it every 2 ms once `mayAdvance` holds (or after 5 s).
// An open completes on a thread of the simulated desktop; at that pace it has about
// 300 ms of real time before the 15 s launch limit passes, even on a loaded machine.
void passTimeUntilDone(testing::ConfinementDesktop& d, std::future<Value>& op,
                       const std::function<bool()>& mayAdvance) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (op.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
    if (mayAdvance() || std::chrono::steady_clock::now() > giveUp)
      d.clock.advance(std::chrono::milliseconds(100));
  }
}

HelperError focusWhileTimePasses(testing::ConfinementDesktop& d, const char* app,
                                 const std::function<bool()>& mayAdvance) {
  auto op = std::async(std::launch::async, [&] { return focus(d, app); });
  passTimeUntilDone(d, op, mayAdvance);
  try {
    op.get();
  } catch (const HelperError& e) {
    return e;
  }
  return HelperError::failed("");
}

TEST(FocusApp, Refusals) {
  struct Case {
    const char* app;
    const char* code;
    const char* text;
    const char* bundleId;
  };
  const Case cases[] = {
      {"Terminal", "APP_DENIED",
       "APP_DENIED: Terminal (com.apple.Terminal) is on the computer-use deny list; the agent may "
       "not control it. "
       "Use another approach or ask the user to do this step.",
       "com.apple.Terminal"},
      {"ORG.orv.hub", "APP_DENIED",
       "APP_DENIED: Hub (org.orv.hub) is on the computer-use deny list; the agent may not control "
       "it. Use another "
       "approach or ask the user to do this step.",
       "org.orv.hub"},
      {"Keychain Access", "APP_DENIED",
       "APP_DENIED: Keychain Access (com.apple.keychainaccess) is on the computer-use deny list; "
       "the agent may not "
       "control it. Use another approach or ask the user to do this step.",
       ""},
      // Not running, but installed inside the Hub's bundle.
      {"org.orv.hub.helper", "APP_DENIED",
       "APP_DENIED: Hub Helper (org.orv.hub.helper) is on the computer-use deny list; the agent "
       "may not control "
       "it. Use another approach or ask the user to do this step.",
       ""},
      {"Nope", "ACTION_FAILED", "ACTION_FAILED: app not found: Nope", ""},
      {" \t", "ACTION_FAILED", "ACTION_FAILED: missing app", ""},
      {"Broken", "ACTION_FAILED", "ACTION_FAILED: focus_app failed: The file is damaged.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app);
    testing::ConfinementDesktop d;
    try {
      focus(d, c.app);
      ADD_FAILURE() << "no error";
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.text, c.text);
      EXPECT_EQ(e.bundleId, c.bundleId);
    }
    EXPECT_EQ(d.front(), 100);
    EXPECT_FALSE(runningPid(d, "org.orv.hub.helper"));
  }
}

TEST(FocusApp, JudgesTheAppItWouldActivate) {
  const std::string hubDenied =
      "APP_DENIED: Hub (org.orv.hub) is on the computer-use deny list; the agent may not control "
      "it. Use another approach or ask the user to do this step.";
  struct Case {
    const char* app;
    std::string text;
    const char* bundleId;
  };
  const Case cases[] = {
      // Other bundles that resolve to the running Hub.
      {"Hub Copy", hubDenied, "org.orv.hub"},
      {"Hub Link", hubDenied, "org.orv.hub"},
      // What the open hands back is judged too: here the Hub, known by its pid.
      {"Portal",
       "APP_DENIED: Portal (com.example.portal) is on the computer-use deny list; the agent may "
       "not control it. Use another approach or ask the user to do this step.",
       "com.example.portal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app);
    testing::ConfinementDesktop d;
    const HubIdentity hub{{1, 4242}, {"/Apps/Hub.app/"}};
    const ConfinementRules rules(d.desktop, hub);
    try {
      doFocusApp(rules, d.abortState, d.context.tripwire,
                 AppRequest::fromJSON(focusRequest(c.app)));
      ADD_FAILURE() << "no error";
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code, "APP_DENIED");
      EXPECT_EQ(e.text, c.text);
      EXPECT_EQ(e.bundleId, c.bundleId);
    }
    EXPECT_EQ(d.front(), 100);
  }
}

TEST(FocusApp, LaunchesActivatesAndPlacesTheWindow) {
  struct Case {
    const char* app;
    const char* bundleId;
    Rect placed;
  };
  const Case cases[] = {
      // Not running: launched, activated, its window moved from the second display to
      // at most 40 pt from the visible area's corner.
      {"Calendar", "com.example.calendar", {{40, 50}, {900, 700}}},
      // Running with its window on the second display.
      {"mail", "com.example.mail", {{40, 65}, {600, 400}}},
      // Already on the main display: left where it is.
      {"com.example.notes", "com.example.notes", {{50, 60}, {600, 400}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app);
    testing::ConfinementDesktop d;
    d.setFront(104);
    const Value reply = focus(d, c.app);
    const auto pid = runningPid(d, c.bundleId);
    ASSERT_TRUE(pid);
    EXPECT_EQ(d.front(), *pid);
    EXPECT_EQ(reply["resolved_bundle_id"], c.bundleId);
    EXPECT_EQ(reply["focused"]["pid"], *pid);
    EXPECT_EQ(reply["focused"]["bundle_id"], c.bundleId);
    EXPECT_EQ(frontWindowFrame(d.desktop, *pid), c.placed);
  }
}

TEST(FocusApp, TimeOutsAndAbort) {
  {
    SCOPED_TRACE("an open that never completes");
    testing::ConfinementDesktop d;
    const HelperError e = focusWhileTimePasses(d, "Stuck", [] { return true; });
    EXPECT_EQ(e.text, "ACTION_FAILED: focus_app timed out");
  }
  {
    SCOPED_TRACE("an app that never comes to the front");
    testing::ConfinementDesktop d;
    d.sim.world().write([](orv::sim::WorldState& s) {
      for (auto& b : s.files.bundles)
        if (b.bundleId == "com.example.calendar")
          b.activationPolicy = orv::desktop::ActivationPolicy::prohibited;
    });
    const HelperError e = focusWhileTimePasses(
        d, "Calendar", [&] { return runningPid(d, "com.example.calendar").has_value(); });
    EXPECT_EQ(e.text, "ACTION_FAILED: Calendar did not become frontmost within 3s");
  }
  {
    SCOPED_TRACE("an abort while the app launches");
    testing::ConfinementDesktop d;
    auto op = std::async(std::launch::async, [&] { return focus(d, "Slow"); });
    // The launch waits for 1 s of the fake clock, which moves only after the abort.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    d.abortState->setAborted(true);
    passTimeUntilDone(d, op, [] { return true; });
    try {
      op.get();
      ADD_FAILURE() << "no error";
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code, "USER_TAKEOVER");
    }
    EXPECT_TRUE(runningPid(d, "com.example.slow"));
    EXPECT_EQ(d.front(), 100);  // the launched app was not activated
  }
}

}  // namespace
}  // namespace pilotd
