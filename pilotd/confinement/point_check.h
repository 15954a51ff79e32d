// The pointer gate: whether a point may receive the agent's input at all (`checkPoint`),
// and whether the app there is still the one that was judged (`recheckHit`), asked
// right before each press is posted.
//
// A point is refused when another pilotd's window (the permission guide) lies there,
// when the app an event would reach or any app stacked there is denied or the Hub, when
// a confined request's target cannot be told or any app there is not allowed, and when
// a denied app is in front (the Hub only for the menu-bar strip, where nothing else
// would take the click). Each call reads the screen anew within one `ReadDeadline`.
#pragma once

#include <optional>

#include "pilotd/confinement/confinement_policy.h"
#include "pilotd/confinement/hit_test.h"
#include "pilotd/core/helper_error.h"

namespace pilotd {

/// "(x, y)" with both coordinates cut towards zero, as error texts name a point.
std::string pointText(orv::desktop::Point point);

/// Throws the first refusal of the point; reads within a deadline of its own.
void checkPoint(const ConfinementPolicy& policy, const HitTester& hits, orv::desktop::Point point);
/// The same within a deadline the caller holds.
void checkPoint(const ConfinementPolicy& policy, const HitTester& hits, orv::desktop::Point point,
                const ReadDeadline& deadline);

/// `checkPoint`, then TARGET_CHANGED unless the point's target is still the process
/// instance `expected` (or, with no expected target, still unknown). An app that quit
/// and left its pid to another process counts as changed. One deadline covers both.
void recheckHit(const ConfinementPolicy& policy, const HitTester& hits, orv::desktop::Point point,
                const std::optional<orv::desktop::ProcessInstance>& expected);

}  // namespace pilotd
