// The consent panels in the op table and the permission-guide mode.
//
// The panels themselves are not built yet. Until they are, a pairing prompt is
// answered (once, later, from a global queue, as the real one would be) with
// "ACTION_FAILED: pairing_prompt is not built yet", the self-test ops likewise while
// the self-test setting is on, and the perm-guide mode exits 2.
#pragma once

#include <span>
#include <string>

#include "base/json/json.h"
#include "pilotd/core/helper_context.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// Adds "pairing_prompt" (detached: it waits for the user) and the pairing and
/// permission-guide self-test ops.
void registerConsentOps(HelperContext& context);

/// {"perm_guide": true}.
orv::json::Value consentProbeFacts();

/// The perm-guide mode with the arguments after the mode word; never returns.
[[noreturn]] void runPermGuide(const orv::desktop::Desktop& desktop,
                               std::span<const std::string> args);

}  // namespace pilotd
