// A simulated desktop for the confinement tests: two displays, a handful of apps (one
// the Hub, one deny-listed, one without a bundle id, one outside the standard folders),
// installed bundles with launch scripts, and the helper's own state around them.
#pragma once

#include <memory>

#include "pilotd/capture/interim_browser_recognition.h"
#include "pilotd/confinement/confinement_policy.h"
#include "pilotd/confinement/interim_activation_tripwire.h"
#include "pilotd/confinement/interim_focus_guard.h"
#include "pilotd/core/helper_context.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/sim_fixture.h"

namespace pilotd::testing {

inline constexpr const char* kConfinementScene = R"json({
  "displays": [
    {"id": 1, "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800},
     "visible_frame": {"x": 0, "y": 25, "width": 1000, "height": 725}},
    {"id": 2, "bounds": {"x": 1000, "y": 0, "width": 800, "height": 600}}
  ],
  "apps": [
    {"pid": 100, "bundle_id": "com.example.notes", "name": "Notes", "bundle_path": "/Applications/Notes.app"},
    {"pid": 101, "bundle_id": "com.example.mail", "name": "Mail", "bundle_path": "/Applications/Mail.app"},
    {"pid": 102, "bundle_id": "org.orv.hub", "name": "Hub", "bundle_path": "/Apps/Hub.app",
     "executable_path": "/Apps/Hub.app/Contents/MacOS/Hub"},
    {"pid": 104, "bundle_id": "com.apple.Terminal", "name": "Terminal",
     "bundle_path": "/System/Applications/Utilities/Terminal.app"},
    {"pid": 105, "name": "tool", "bundle_path": "/Applications/Tool.app",
     "executable_path": "/Applications/Tool.app/Contents/MacOS/tool"},
    {"pid": 107, "bundle_id": "com.apple.Spotlight", "name": "Spotlight",
     "bundle_path": "/System/Library/CoreServices/Spotlight.app"},
    {"pid": 108, "bundle_id": "com.example.pages.copy", "name": "Pages",
     "bundle_path": "/Users/user/Downloads/Pages.app"}
  ],
  "windows": [
    {"number": 11, "pid": 100, "title": "Shopping", "bounds": {"x": 50, "y": 60, "width": 600, "height": 400}},
    {"number": 12, "pid": 101, "title": "Inbox", "bounds": {"x": 1100, "y": 50, "width": 600, "height": 400}},
    {"number": 13, "pid": 102, "title": "Hub", "bounds": {"x": 300, "y": 100, "width": 400, "height": 500}}
  ],
  "front": 100,
  "bundles": [
    {"path": "/Applications/Notes.app", "bundle_id": "com.example.notes"},
    {"path": "/Applications/Mail.app", "bundle_id": "com.example.mail"},
    {"path": "/Apps/Hub.app", "bundle_id": "org.orv.hub"},
    {"path": "/Apps/Hub.app/Contents/Helpers/Hub Helper.app", "bundle_id": "org.orv.hub.helper"},
    {"path": "/System/Applications/Utilities/Terminal.app", "bundle_id": "com.apple.Terminal"},
    {"path": "/System/Applications/Utilities/Keychain Access.app", "bundle_id": "com.apple.keychainaccess"},
    {"path": "/System/Applications/Pages.app", "bundle_id": "com.example.pages"},
    {"path": "/Applications/Calendar.app", "bundle_id": "com.example.calendar",
     "launch": {"window": {"title": "Today", "bounds": {"x": 1200, "y": 100, "width": 900, "height": 700}}}},
    {"path": "/Applications/Utilities/Chat.app", "bundle_id": "com.example.chat",
     "frameworks": ["Electron Framework.framework"],
     "launch": {"window_after_ms": 300, "window": {"title": "Chat", "bounds": {"x": 10, "y": 40, "width": 300, "height": 300}}}},
    {"path": "/Applications/Broken.app", "bundle_id": "com.example.broken", "launch": {"error": "The file is damaged."}},
    {"path": "/Applications/Stuck.app", "bundle_id": "com.example.stuck", "launch": {"never_completes": true}},
    {"path": "/Applications/Pushy.app", "bundle_id": "com.example.pushy", "launch": {"activates_self": true}},
    {"path": "/Applications/Slow.app", "bundle_id": "com.example.slow", "launch": {"delay_ms": 1000}},
    {"path": "/Applications/Nameless.app"}
  ]
})json";

/// The scene on a clock of type ClockT, with the helper's context around it: the Hub
/// recorded by pid 1 (the parent) and by path "/Apps/Hub.app/" (a trailing slash, as a
/// Hub may pass it), and the interim tripwire, focus guard and browser recognition.
template <typename ClockT>
struct BasicConfinementDesktop {
  BasicConfinementDesktop() {
    context.tripwire = std::make_shared<InterimActivationTripwire>();
    context.focusGuard = std::make_shared<InterimFocusGuard>();
    context.browsers = std::make_shared<InterimBrowserRecognition>(desktop);
  }

  ClockT clock;
  orv::sim::SimDesktop sim{orv::test::sceneState(kConfinementScene), clock};
  orv::desktop::Desktop desktop = sim.desktop();
  HelperContext context{desktop, HubIdentity{{1}, {"/Apps/Hub.app/"}}};
  const HubIdentity& hub = context.hub;
  CurrentAllowed& allowed = context.currentAllowed;
  std::shared_ptr<AbortState> abortState = context.abortState;

  [[nodiscard]] ConfinementPolicy policy() const { return {desktop, hub, allowed}; }
  [[nodiscard]] orv::desktop::RunningApp app(pid_t pid) const {
    return *desktop.workspace.runningApp(pid);
  }
  [[nodiscard]] pid_t front() const {
    const auto f = desktop.workspace.frontmostApp();
    return f ? f->pid() : 0;
  }
  void setFront(pid_t pid) { sim.world().activate(pid); }
  void noFront() {
    sim.world().write([](orv::sim::WorldState& s) { s.front = 0; });
  }
  void revokeAccessibility() {
    sim.world().write([](orv::sim::WorldState& s) { s.grants.accessibility = false; });
  }
  void setKeyboardFocus(pid_t pid) {
    sim.world().write([&](orv::sim::WorldState& s) { s.keyboardFocus = pid; });
  }
};

/// On a fake clock: sleeps move the time at once, timed waits need `clock.advance`.
using ConfinementDesktop = BasicConfinementDesktop<orv::test::FakeClock>;
/// On the machine's clock, for waits that race a launch script's own timing.
using RealClockConfinementDesktop = BasicConfinementDesktop<orv::desktop::SystemClock>;

}  // namespace pilotd::testing
