// What the user-takeover monitor says about itself, and the mode names the probe payload
// reports for it and for the focus guard.
#pragma once

#include <string>

namespace pilotd {

/// All false before the monitor has started.
struct MonitorState {
  bool started = false;         ///< takeoverMonitorHasStarted
  bool tapMode = false;         ///< it watches with an event tap
  bool inputWatchLive = false;  ///< real user input can be seen
};

/// "not_started", "event_tap" or "poll".
std::string takeoverModeName(bool started, bool tapMode);
/// "not_started", "active" or "report_only".
std::string focusGuardMode(bool started, bool inputWatched);

}  // namespace pilotd
