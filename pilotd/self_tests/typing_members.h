// The self-test op that pins the rules of animated typing: `text_verdict` (how a text
// is cut into chunks, what a look at the field says, when a changed field may be
// written in one step, and the common prefix of two texts).
#pragma once

#include "base/json/json.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// `text_verdict`: `chunks`, `checks` and `mismatch` answered when the request's key of
/// that name is a list of the expected type, and always `prefix` of `a` and `b`.
orv::json::Value textVerdict(const orv::json::Value& request);

/// Adds the row (self-test only, on the request queue).
void registerTypingMembers(HelperContext& context);

}  // namespace pilotd
