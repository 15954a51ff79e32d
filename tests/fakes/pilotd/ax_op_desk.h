// A simulated desktop with everything the element ops need around it (confinement
// rules, quiet tripwire, the browser page reader, abort state, pid locks, snapshot
// store), and a helper that takes a snapshot.
#pragma once

#include <string>
#include <string_view>

#include "pilotd/accessibility/ax_op_deps.h"
#include "pilotd/accessibility/ax_snapshot_op.h"
#include "pilotd/capture/browser_page_reader.h"
#include "tests/fakes/pilotd/quiet_user_input_watch.h"
#include "tests/fakes/pilotd/snapshot_refs.h"
#include "tests/support/sim_fixture.h"

namespace pilotd::testing {

/// The Hub is recorded by the path "/Apps/Hub.app".
struct AXOpDesk {
  explicit AXOpDesk(std::string_view sceneText) : fixture(sceneText) {}

  orv::test::SimFixture fixture;
  orv::test::FakeClock& clock = fixture.clock;
  orv::sim::SimDesktop& sim = fixture.sim;
  orv::desktop::Desktop& desktop = fixture.desktop;
  HubIdentity hub{{}, {"/Apps/Hub.app"}};
  ConfinementRules rules{desktop, hub};
  QuietTripwire tripwire;
  CurrentURLPolicy urlPolicy;
  BrowserPageReader browsers{desktop, urlPolicy};
  AbortState abort;
  PidLocks locks{[](pid_t) { return true; }};
  SnapshotStore store;
  AXOpDeps deps{desktop, rules, tripwire, browsers, abort, locks, store};

  /// ax_snapshot of `app` with `request`'s other keys, allowed every app of the scenes
  /// unless the request names its own list.
  orv::json::Value snapshot(std::string_view app,
                            orv::json::Value request = orv::json::Value::object()) {
    request["op"] = "ax_snapshot";
    request["app"] = std::string(app);
    if (!request.contains("allowed_bundle_ids")) request["allowed_bundle_ids"] = allowedApps();
    return doAXSnapshot(deps, SnapshotRequest::fromJSON(request), OpContext(request));
  }

  /// The bundle ids the scenes of these tests use.
  static orv::json::Value allowedApps() {
    return {"com.example.editor", "com.example.other", "com.apple.Safari", "org.orv.hub",
            "com.example.new"};
  }
};

}  // namespace pilotd::testing
