// The self-test ops that pin the rules of pressing and selecting:
// `window_control_verdict`, `pseudo_verdict`, `ax_fallback_verdict` and
// `background_hint_verdict`.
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

/// `ax_fallback_verdict`: which row, cell or child may be pressed in place of an
/// element, how a selection write turned out, which apps are the screen recorder, and
/// whether a child's frame lies inside its parent's.
orv::json::Value axFallbackVerdict(const orv::json::Value& request);

/// `background_hint_verdict`: the texts of the press and select refusals of `ref`
/// (default "s1:e1") with `role` (default "AXButton") and `actions`.
orv::json::Value backgroundHintVerdict(const orv::json::Value& request);

/// Adds the four rows (self-test only, on the request queue).
void registerPressMembers(HelperContext& context);

}  // namespace pilotd
