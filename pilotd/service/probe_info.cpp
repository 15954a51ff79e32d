// The probe payload.
#include "pilotd/service/probe_info.h"

#include "pilotd/core/status_info.h"
#include "pilotd/core/versions.h"

namespace pilotd {

orv::json::Value probeInfo(const orv::desktop::Desktop& desktop, bool checkTCC,
                           const MonitorState& monitor, const orv::json::Value& contributions) {
  const bool started = monitor.started;  // read once for both mode keys
  orv::json::Value payload{
      {"protocol_version", kProtocolVersion},
      {"helper_version", kHelperVersion},
      {"agent_queues", true},
  };
  // Merge order decides who wins: a contribution may replace one of the three keys above, and the
  // desktop's keys below replace a contribution of the same name. Contributions that are not an
  // object, null for one, are left out.
  if (contributions.is_object()) payload.update(contributions);
  // checkTCC reaches only grants and focusedInfo; the other keys are filled in either way.
  payload.update(orv::json::Value{
      {"os_version", osVersion(desktop)},
      {"geometry", mainDisplayGeometry(desktop)},
      {"grants", grants(desktop, checkTCC)},
      {"focused", focusedInfo(desktop, checkTCC)},
      {"takeover_mode", takeoverModeName(started, monitor.tapMode)},
      {"focus_guard", focusGuardMode(started, monitor.inputWatchLive)},
  });
  return payload;
}

}  // namespace pilotd
