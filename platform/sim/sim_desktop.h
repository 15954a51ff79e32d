// The simulated desktop: every facility of desktop::Desktop answered from one World.
//
// A program builds one SimDesktop at start (from the scene named by
// ORV_DESKTOP_SIM_SCENE, or the built-in default desktop) and hands `desktop()` down.
// When ORV_DESKTOP_SIM_CTL_FD names a descriptor, a control thread serves it for the
// life of the SimDesktop.
#pragma once

#include <memory>
#include <string>

#include "platform/desktop/desktop.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/sim_capture.h"
#include "platform/sim/sim_events.h"
#include "platform/sim/sim_launch.h"
#include "platform/sim/sim_panels.h"
#include "platform/sim/sim_still_capture.h"
#include "platform/sim/world.h"

namespace orv::sim {

class ControlChannel;

class SimDesktop {
 public:
  /// A desktop over this state; the clock outlives the desktop.
  SimDesktop(WorldState state, desktop::Clock& clock);
  ~SimDesktop();
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  /// The facilities, to hand down; valid while this object lives.
  [[nodiscard]] desktop::Desktop desktop();
  [[nodiscard]] World& world() { return *world_; }
  [[nodiscard]] SimAccessibility& accessibility() { return accessibility_; }

  /// Serves control lines on `fd` (a socket: answers go back on it) until it closes or
  /// this object is destroyed. The descriptor is not closed.
  void startControl(int fd);

 private:
  class Facilities;
  desktop::Clock& clock_;
  std::shared_ptr<World> world_;
  SimAccessibility accessibility_;
  SimEvents events_;
  SimScreenCapture capture_;
  StillCaptureKnobs stills_;  // in front of capture_
  SimPanels panels_;
  std::unique_ptr<Facilities> facilities_;
  std::unique_ptr<ControlChannel> control_;
  // Last, so its launch threads have ended before anything a launch completion calls goes.
  SimAppBundles bundles_;
};

/// A simulated desktop, or why none could be made.
struct SimDesktopResult {
  std::unique_ptr<SimDesktop> desktop;
  std::string error;
};

/// The desktop of the environment: the scene file named by ORV_DESKTOP_SIM_SCENE, else
/// the built-in default desktop; plus the control channel on ORV_DESKTOP_SIM_CTL_FD.
SimDesktopResult openSimDesktop(desktop::Clock& clock);

}  // namespace orv::sim
