// The one place that knows every subsystem of pilotd: it puts each subsystem's ops and
// each interim piece into a fresh per-process context.
#pragma once

#include "base/json/json.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// The keys the subsystems add to the probe payload.
orv::json::Value probeContributions();

/// Gives the context its takeover monitor, activation tripwire, focus guard and browser
/// recognition, and fills its op table with every op of every subsystem. Call once,
/// before the first request is read.
void assembleHelper(HelperContext& context);

}  // namespace pilotd
