// A simulated desktop for the confinement tests (tests/scenes/confinement.json): two
// displays, a handful of apps (one the Hub, one deny-listed, one without a bundle id,
// one outside the standard folders), installed bundles with launch scripts, and the
// helper's own state around them.
#pragma once

#include <memory>

#include "pilotd/capture/browser_page_reader.h"
#include "pilotd/confinement/confinement_policy.h"
#include "pilotd/core/helper_context.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/fakes/pilotd/quiet_user_input_watch.h"
#include "tests/support/sim_fixture.h"

namespace pilotd::testing {

/// The scene on a clock of type ClockT, with the helper's context around it: the Hub
/// recorded by pid 1 (the parent) and by path "/Apps/Hub.app/" (a trailing slash, as a
/// Hub may pass it), and a tripwire and focus guard that watch nothing beside the browser page reader.
template <typename ClockT>
struct BasicConfinementDesktop {
  BasicConfinementDesktop() {
    context.tripwire = std::make_shared<QuietTripwire>();
    context.focusGuard = std::make_shared<QuietFocusGuard>();
    context.browsers = std::make_shared<BrowserPageReader>(desktop, context.currentURLPolicy);
  }

  ClockT clock;
  orv::sim::SimDesktop sim{orv::test::sceneState(orv::test::sceneFile("confinement.json")), clock};
  orv::desktop::Desktop desktop = sim.desktop();
  HelperContext context{desktop, HubIdentity{{1}, {"/Apps/Hub.app/"}}};
  const HubIdentity& hub = context.hub;
  std::shared_ptr<AbortState> abortState = context.abortState;

  [[nodiscard]] ConfinementRules rules() const { return {desktop, hub}; }
  /// The rules of a foreground op confined to `allowed` (none: unconfined).
  [[nodiscard]] ConfinementPolicy policy(std::optional<BundleIdSet> allowed = std::nullopt) const {
    return {rules(), std::move(allowed)};
  }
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
