// The consent panels in the op table. The permission-guide mode is a process of its
// own (perm_guide_process.h).
//
// The pairing panel is not built yet. Until it is, a pairing prompt is answered (once,
// later, from a global queue, as the real one would be) with "ACTION_FAILED:
// pairing_prompt is not built yet", and the pairing self-test ops likewise while the
// self-test setting is on. The permission guide's self-test, `perm_guide_verdict`, is
// built: it pins the guide's pure rules.
#pragma once

#include "base/json/json.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// Adds "pairing_prompt" (detached: it waits for the user), the pairing self-test ops
/// and `perm_guide_verdict`.
void registerConsentOps(HelperContext& context);

/// {"perm_guide": true}.
orv::json::Value consentProbeFacts();

}  // namespace pilotd
