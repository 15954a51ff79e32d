// What the rest of pilotd asks of the user-takeover monitor: `arm_takeover` starts it
// (or moves it to the event tap), background ops and launches start it without arming,
// and the probe payload reports its mode.
#pragma once

#include "pilotd/core/monitor_state.h"

namespace pilotd {

class TakeoverMonitor {
 public:
  virtual ~TakeoverMonitor() = default;
  /// Starts the monitor once; true when this call started it, false when it had been
  /// started before.
  virtual bool ensureTakeoverMonitor() = 0;
  /// Moves a started polling monitor to the event tap when that has become possible;
  /// true when it did.
  virtual bool upgradeToEventTap() = 0;
  /// Started, tap mode and whether real input can be seen, for the probe payload.
  [[nodiscard]] virtual MonitorState monitorState() const = 0;
};

}  // namespace pilotd
