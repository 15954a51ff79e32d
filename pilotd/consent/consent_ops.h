// The consent panels in the op table: the pairing prompt (detached: it waits for the
// person at the machine), the pairing self-test ops and the permission guide's
// self-test, `perm_guide_verdict`. The permission-guide mode is a process of its own
// (perm_guide_process.h).
#pragma once

#include <memory>

#include "base/json/json.h"
#include "pilotd/confinement/pointer_ops.h"
#include "pilotd/consent/pairing_selftest_ops.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// Adds "pairing_prompt", the pairing self-test ops and `perm_guide_verdict`. The
/// pairing panel knows pilotd's own events by the pointer ops' event source; `handle`
/// runs the self-test's agent click.
void registerConsentOps(HelperContext& context, std::shared_ptr<PointerEnv> pointer,
                        HandleRequest handle);

/// {"perm_guide": true}.
orv::json::Value consentProbeFacts();

}  // namespace pilotd
