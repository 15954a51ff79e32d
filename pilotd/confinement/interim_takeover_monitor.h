// The takeover monitor until the event tap and HID idle polling are built: it starts
// nothing and reports "not started", so arming only records the takeover state and no
// real input is watched.
#pragma once

#include "pilotd/core/takeover_monitor.h"

namespace pilotd {

class InterimTakeoverMonitor final : public TakeoverMonitor {
 public:
  bool ensureTakeoverMonitor() override { return false; }
  bool upgradeToEventTap() override { return false; }
  [[nodiscard]] MonitorState monitorState() const override { return {}; }
};

}  // namespace pilotd
