// The probe payload.
#include "pilotd/service/probe_info.h"

#include "pilotd/confinement/confinement_policy.h"
#include "pilotd/preview/preview_ops.h"
#include "pilotd/service/status_info.h"
#include "pilotd/service/versions.h"

namespace pilotd {

std::string takeoverModeName(bool started, bool tapMode) {
  if (!started) return "not_started";
  return tapMode ? "event_tap" : "poll";
}

std::string focusGuardMode(bool started, bool inputWatched) {
  if (!started) return "not_started";
  return inputWatched ? "active" : "report_only";
}

orv::json::Value probeInfo(const orv::desktop::Desktop& desktop, bool checkTCC,
                           const MonitorState& monitor) {
  const bool started = monitor.started;  // read once for both mode keys
  return orv::json::Value{
      {"protocol_version", kProtocolVersion},
      {"helper_version", kHelperVersion},
      {"confinement_version", kConfinementVersion},
      {"agent_queues", true},
      {"preview_configure", true},
      {"preview_max_streams", kPreviewMaxStreams},
      {"perm_guide", true},
      {"os_version", osVersion(desktop)},
      {"geometry", mainDisplayGeometry(desktop)},
      {"grants", grants(desktop, checkTCC)},
      {"focused", focusedInfo(desktop, checkTCC)},
      {"takeover_mode", takeoverModeName(started, monitor.tapMode)},
      {"focus_guard", focusGuardMode(started, monitor.inputWatchLive)},
  };
}

}  // namespace pilotd
