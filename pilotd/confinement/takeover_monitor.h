// What the request service asks of the user-takeover monitor: `arm_takeover` starts it
// (or moves it to the event tap), and the probe payload reports its mode.
//
// The monitor itself (event tap, HID idle polling, takeover reports) is not built yet;
// until it is, `UnbuiltTakeoverMonitor` starts nothing and reports "not started", so
// arming only records the takeover state and no real input is watched.
#pragma once

#include "pilotd/service/probe_info.h"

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

/// The stand-in until the takeover monitor exists: never starts, never upgrades.
class UnbuiltTakeoverMonitor final : public TakeoverMonitor {
 public:
  bool ensureTakeoverMonitor() override { return false; }
  bool upgradeToEventTap() override { return false; }
  [[nodiscard]] MonitorState monitorState() const override { return {}; }
};

}  // namespace pilotd
