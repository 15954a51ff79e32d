// The self-test ops that pin the rules of setting a value: `text_verdict` (how a text
// is cut into chunks, what a look at the field says, when a changed field may be
// written in one step, and the common prefix of two texts), `set_value_verdict` (the
// refusals before anything is written) and `set_value_readback_verdict` (how a value
// read back after a write is judged, and the error a rejected one gives).
#pragma once

#include "base/json/json.h"
#include "pilotd/core/current_url_policy.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// `text_verdict`: `chunks`, `checks` and `mismatch` answered when the request's key of
/// that name is a list of the expected type, and always `prefix` of `a` and `b`.
orv::json::Value textVerdict(const orv::json::Value& request);

/// `set_value_verdict`: whether writing `text` into an element of `role` and `subrole`
/// (an address field when `address_field`) is refused under the installed policy, the
/// refusal's code and reason, and whether the element is a password field.
orv::json::Value setValueVerdict(const CurrentURLPolicy& policy, const orv::json::Value& request);

/// `set_value_readback_verdict`: the verdict on `read_back` (or `read_back_number`)
/// after `text` was written, and the not-applied error's code, reason and text, built
/// whatever the verdict.
orv::json::Value setValueReadbackVerdict(const orv::json::Value& request);

/// Adds the three rows (self-test only, on the request queue).
void registerTypingMembers(HelperContext& context);

}  // namespace pilotd
