// The probe payload: what the helper is and what it finds around it. It forms the
// ready line, the output of the probe mode and the reply of the probe and status ops.
#pragma once

#include <string>

#include "base/json/json.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// What the takeover monitor says about itself; all false before it has started.
struct MonitorState {
  bool started = false;         ///< takeoverMonitorHasStarted
  bool tapMode = false;         ///< it watches with an event tap
  bool inputWatchLive = false;  ///< real user input can be seen
};

/// "not_started", "event_tap" or "poll".
std::string takeoverModeName(bool started, bool tapMode);
/// "not_started", "active" or "report_only".
std::string focusGuardMode(bool started, bool inputWatched);

/// The 13-key payload. With checkTCC false no grant is asked and no window title read.
orv::json::Value probeInfo(const orv::desktop::Desktop& desktop, bool checkTCC,
                           const MonitorState& monitor);

}  // namespace pilotd
