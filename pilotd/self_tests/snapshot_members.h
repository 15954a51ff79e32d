// The self-test ops that pin the snapshot rules: `snapshot_quote`, `ref_verdict`,
// `snapshot_plan_verdict`, `walk_order_verdict`, `menu_walk_verdict` and `tab_plan`.
#pragma once

#include "base/json/json.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// `snapshot_quote`: `value` quoted as snapshot text (at most 2000 clusters) and `role`
/// cleaned.
orv::json::Value snapshotQuote(const orv::json::Value& request);

/// `ref_verdict`: whether `ref` parses, its tag, the request's actor tag, and whether
/// the ref belongs to that actor.
orv::json::Value refVerdict(const orv::json::Value& request);

/// `snapshot_plan_verdict`: the planner's rows over the six-integer node cases (other
/// cases dropped), rendered "n<i>", "o<count>@<indent>" and "s<count>", and their bytes.
orv::json::Value snapshotPlanVerdict(const orv::json::Value& request);

/// `walk_order_verdict`: the walk model's read order, whether it cut, how many nodes
/// its text shows, and the read budget of `max_nodes`.
orv::json::Value walkOrderVerdict(const orv::json::Value& request);

/// `menu_walk_verdict`: the roles the walk skips or roots windows at, and the system
/// menu titles.
orv::json::Value menuWalkVerdict();

/// `tab_plan`: which kids of a tab group are walked, and how many tabs are hidden.
orv::json::Value tabPlan(const orv::json::Value& request);

/// Adds the rows (self-test only, on the request queue).
void registerSnapshotMembers(HelperContext& context);

}  // namespace pilotd
