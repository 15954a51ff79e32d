// The simulated desktop of a unit test: a scene, a fake clock, the world and the
// desktop it serves.
//
// A scene that does not load fails the test with the scene parser's message (the key
// path at fault), never with undefined behaviour. Scenes shared by several tests, unit
// and end-to-end alike, are files in tests/scenes/.
#pragma once

#include <string>
#include <string_view>

#include "platform/desktop/desktop.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/world.h"
#include "tests/support/fake_clock.h"

namespace orv::test {

/// The state a scene text describes; throws std::runtime_error with the parser's message.
sim::WorldState sceneState(std::string_view sceneText);

/// The text of the scene file tests/scenes/<name>; throws std::runtime_error when it
/// cannot be read.
std::string sceneFile(std::string_view name);

/// A simulated desktop on a fake clock. Members refer to earlier ones.
struct SimFixture {
  explicit SimFixture(std::string_view sceneText)
      : sim(sceneState(sceneText), clock), desktop(sim.desktop()) {}
  SimFixture(const SimFixture&) = delete;
  SimFixture& operator=(const SimFixture&) = delete;

  FakeClock clock;
  sim::SimDesktop sim;
  desktop::Desktop desktop;
};

}  // namespace orv::test
