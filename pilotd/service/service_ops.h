// The ops the request service answers itself: the abort fast path, the status and
// pointer reads, `wait`, `stats`, `quit`, `clear_abort` and `arm_takeover`.
#pragma once

#include "base/json/json.h"
#include "pilotd/core/helper_context.h"
#include "pilotd/protocol/requests.h"

namespace pilotd {

/// `abort`: the actor's abort mark, or the global flag without an actor; set before the
/// reply is written. {"aborted": true} and the actor's "actor_tag".
orv::json::Value doAbort(AbortState& state, const ServiceRequest& request);

/// Adds the service's rows to the context's op table. `probeContributions` are the
/// subsystems' keys of the probe payload (see probeInfo).
void registerServiceOps(HelperContext& context, orv::json::Value probeContributions);

}  // namespace pilotd
