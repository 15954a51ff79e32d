// Test support for the browser page reader: a simulated desktop (by default the scene
// tests/scenes/browser_pages.json: the browser Velora in front, Notes, Chat showing a
// web page, Viewer showing a local file and the accessory app Widget), the URL policy
// of the running op and the reader over them, with short ways to reach apps, windows
// and the policy.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "pilotd/capture/browser_page_reader.h"
#include "pilotd/page_policy/page_policy.h"
#include "platform/sim/scene.h"
#include "tests/support/sim_fixture.h"

namespace pilotd::test {

struct BrowserDesk {
  explicit BrowserDesk(const std::string& scene = orv::test::sceneFile("browser_pages.json"))
      : fixture(scene) {}

  orv::test::SimFixture fixture;
  orv::test::FakeClock& clock = fixture.clock;
  orv::sim::World& world = fixture.sim.world();
  orv::desktop::Desktop& desktop = fixture.desktop;
  CurrentURLPolicy current;
  BrowserPageReader reader{desktop, current};

  /// The running app with this pid (it must run).
  [[nodiscard]] orv::desktop::RunningApp app(pid_t pid) const {
    return *desktop.workspace.runningApp(pid);
  }
  /// The Accessibility element of a window of the scene.
  [[nodiscard]] orv::desktop::AXElementRef window(orv::desktop::WindowId number) {
    const orv::sim::NodeId node = world.read(
        [&](const orv::sim::WorldState& s) { return s.window(number)->axNode; });
    return fixture.sim.accessibility().element(node);
  }
  /// The app with this pid quits and a new process, without windows, gets its pid.
  void reusePid(pid_t pid, const std::string& bundleId) {
    world.terminate(pid);
    world.write([&](orv::sim::WorldState& s) {
      orv::sim::addSceneApp(s, orv::json::Value{{"pid", pid}, {"bundle_id", bundleId}});
    });
  }
};

/// A policy that hard-blocks `hosts`, enforcing or not, without the process's test hosts.
inline PagePolicy blockingPolicy(std::vector<std::string> hosts, bool enforce = false) {
  orv::json::Value object = {{"policy_blocked_domains", std::move(hosts)}, {"enforce", enforce}};
  return makePagePolicy(&object, {});
}

}  // namespace pilotd::test
