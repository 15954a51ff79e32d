// The self-test ops that pin the rules of giving the front back: `focus_guard_verdict`
// (consent, restore, launch-guard timing, the Cmd-Tab claim) and `activation_verdict`
// (the activation tripwire and the mode names).
#pragma once

#include "base/json/json.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// `focus_guard_verdict`: every focus-guard rule on its list of cases.
orv::json::Value focusGuardVerdict(const orv::json::Value& request);

/// `activation_verdict`: the tripwire's rules on their cases, its note for `app_name`,
/// and the focus-guard and takeover mode names.
orv::json::Value activationVerdict(const orv::json::Value& request);

/// Adds the two rows (self-test only, on the request queue).
void registerFocusMembers(HelperContext& context);

}  // namespace pilotd
