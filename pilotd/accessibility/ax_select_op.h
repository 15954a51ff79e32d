// The ax_select op: selects a row, list item, cell or tab by Accessibility attributes
// and verifies that something observable changed, or presses AXPick or AXPress where no
// attribute takes a selection (without verification).
//
// The write goes to the first that is settable: the element's AXSelected, its parent's
// AXSelectedRows, its parent's AXSelectedChildren. Fingerprints taken 60 ms apart before
// the write, and 120 ms (then 250 ms) after it, tell a selection that took from one the
// app ignored; the sleeps hold the app's lock.
#pragma once

#include "base/json/json.h"
#include "pilotd/accessibility/ax_op_deps.h"
#include "pilotd/accessibility/ax_target.h"

namespace pilotd {

/// The op: the element road without action-line refs, then `axSelect`.
orv::json::Value doAXSelect(const AXOpDeps& deps, const ElementRequest& request,
                            const OpContext& ctx);

/// Selects a checked target: the target result plus "select_changed" (the keys that
/// changed) or "already_selected"; the target result alone after an action. Refuses
/// window controls and password fields first.
orv::json::Value axSelect(const AXOpDeps& deps, const AXTarget& target);

}  // namespace pilotd
