// The consent panels in the op table and the permission-guide mode.
//
// The panels themselves are not built yet. Until they are, a pairing prompt is
// answered (once, later, from a global queue, as the real one would be) with
// "ACTION_FAILED: pairing_prompt is not built yet", the pairing self-test ops likewise
// while the self-test setting is on, and the perm-guide mode exits 2. The permission
// guide's self-test, `perm_guide_verdict`, is built: it pins the guide's pure rules.
#pragma once

#include <span>
#include <string>

#include "base/json/json.h"
#include "pilotd/core/helper_context.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// Adds "pairing_prompt" (detached: it waits for the user), the pairing self-test ops
/// and `perm_guide_verdict`.
void registerConsentOps(HelperContext& context);

/// {"perm_guide": true}.
orv::json::Value consentProbeFacts();

/// The perm-guide mode with the arguments after the mode word; never returns.
[[noreturn]] void runPermGuide(const orv::desktop::Desktop& desktop,
                               std::span<const std::string> args);

}  // namespace pilotd
