// `pairing_verdict`, the self-test op that pins the pairing prompt's pure rules on test
// vectors: the real-click predicate, the refusal rule, the device name and the
// fingerprint. It reads and changes no state.
#pragma once

#include "base/json/json.h"
#include "platform/desktop/clock.h"

namespace pilotd {

/// {"name", "fingerprint", "clicks", "refusals", "hid_state"} for the request's `label`,
/// `fingerprint`, `clicks` ([sourcePid, sourceStateID, userData] with an optional
/// fourth entry, the milliseconds shown; other lengths give false) and `refusals`
/// ([showing, seconds since the device's last prompt or < 0 for none, armed, seconds
/// since the last injection]; other lengths give "bad"). A list that is not all
/// integer (or number) arrays counts as empty. `now` is the time the refusal vectors
/// count back from.
orv::json::Value pairingVerdict(const orv::json::Value& request,
                                orv::desktop::Clock::TimePoint now);

}  // namespace pilotd
