// The self-test ops that pin the request service's own rules and the core's screen
// and abort rules: `fence_verdict`, `lock_verdict` and `fg_spin`.
#pragma once

#include "base/json/json.h"
#include "pilotd/core/abort_state.h"
#include "pilotd/core/helper_context.h"
#include "platform/desktop/clock.h"

namespace pilotd {

/// `fence_verdict`: `drains`, whether each request of `cases` waits for the actor queues.
orv::json::Value fenceVerdict(const orv::json::Value& request);

/// `lock_verdict`: `locked` for each session case, the screen-lock error's code and text
/// as `error`, and the no-window reason of each `nowindow` case ("" when malformed).
orv::json::Value lockVerdict(const orv::json::Value& request);

/// `fg_spin`: waits in 10 ms pauses until `ms` (default 2000, clamped to 0...10000) have
/// passed, checking for an abort of the running foreground op before each pause.
orv::json::Value fgSpin(const AbortState& abortState, orv::desktop::Clock& clock,
                        const orv::json::Value& request);

/// Adds the three rows (self-test only, on the request queue).
void registerServiceMembers(HelperContext& context);

}  // namespace pilotd
