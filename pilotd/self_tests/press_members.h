// The self-test ops that pin the rules of pressing: `window_control_verdict` and
// `pseudo_verdict`.
#pragma once

#include "base/json/json.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// `window_control_verdict`: the window-control refusal of `subrole` (ref "s1:e1") and
/// the snapshot line of an element with `role`, `subrole` and `label`.
orv::json::Value windowControlVerdict(const orv::json::Value& request);

/// `pseudo_verdict`: the action lines of an element, a custom action's name, which
/// names may be offered, and with `press` the action pressing that line performs.
orv::json::Value pseudoVerdict(const orv::json::Value& request);

/// Adds the two rows (self-test only, on the request queue).
void registerPressMembers(HelperContext& context);

}  // namespace pilotd
