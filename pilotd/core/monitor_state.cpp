// The takeover and focus-guard mode names.
#include "pilotd/core/monitor_state.h"

namespace pilotd {

std::string takeoverModeName(bool started, bool tapMode) {
  if (!started) return "not_started";
  return tapMode ? "event_tap" : "poll";
}

std::string focusGuardMode(bool started, bool inputWatched) {
  if (!started) return "not_started";
  return inputWatched ? "active" : "report_only";
}

}  // namespace pilotd
