// The probe payload: what the helper is and what it finds around it. It forms the
// ready line, the output of the probe mode and the reply of the probe and status ops.
#pragma once

#include "base/json/json.h"
#include "pilotd/core/monitor_state.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// The payload: the service's own keys, then `contributions`, the keys each subsystem
/// reports about itself (the confinement version, the preview limits, the permission
/// guide), then what the desktop says. With checkTCC false no grant is asked and no
/// window title read.
orv::json::Value probeInfo(const orv::desktop::Desktop& desktop, bool checkTCC,
                           const MonitorState& monitor, const orv::json::Value& contributions);

}  // namespace pilotd
