// A simulated desktop for the hit-testing and pointer tests (tests/scenes/pointer.json,
// or a scene of the test's own) on a fake clock, with the helper's context around it:
// the Hub recorded by its install path, a browser recognition that records the page
// checks, and the pointer ops' environment with the process's one input gate.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pilotd/confinement/confinement_policy.h"
#include "pilotd/confinement/hit_test.h"
#include "pilotd/confinement/pointer_ops.h"
#include "pilotd/core/helper_context.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/fakes/pilotd/recording_browsers.h"
#include "tests/support/sim_fixture.h"

namespace pilotd::testing {

struct PointerDesktop {
  explicit PointerDesktop(std::string_view sceneText = sceneText_())
      : sim(orv::test::sceneState(sceneText), clock) {
    context.browsers = browsers;
  }

  orv::test::FakeClock clock;
  orv::sim::SimDesktop sim;
  orv::desktop::Desktop desktop = sim.desktop();
  HelperContext context{desktop, HubIdentity{{}, {"/Apps/Hub.app"}}};
  ConfinementRules rules{desktop, context.hub};
  std::shared_ptr<RecordingBrowsers> browsers = std::make_shared<RecordingBrowsers>();

  /// The rules of a foreground op confined to `allowed` (none: unconfined).
  [[nodiscard]] ConfinementPolicy policy(std::optional<BundleIdSet> allowed = std::nullopt) const {
    return {rules, std::move(allowed)};
  }
  /// A tester that takes `selfPid` for the helper's own process (0: a pid no app has).
  [[nodiscard]] HitTester hits(pid_t selfPid = 0) const {
    return HitTester(desktop, HelperSelf{selfPid, "/opt/orv/build/helper-bin"});
  }
  /// The pointer ops over this context, built on first use.
  PointerEnv& pointer() {
    if (!pointer_)
      pointer_ = std::make_unique<PointerEnv>(context, std::make_shared<InputGate>(context));
    return *pointer_;
  }

  [[nodiscard]] orv::desktop::RunningApp app(pid_t pid) const {
    return *desktop.workspace.runningApp(pid);
  }
  /// A control command's answer, as the control channel would give it.
  orv::json::Value control(const orv::json::Value& command) {
    return orv::sim::handleControlLine(sim.world(), orv::json::dump(command));
  }
  /// The events posted so far, as the control channel lists them.
  orv::json::Value posted() { return control({{"cmd", "posted_events"}})["events"]; }

 private:
  static std::string sceneText_() { return orv::test::sceneFile("pointer.json"); }
  std::unique_ptr<PointerEnv> pointer_;
};

}  // namespace pilotd::testing
