// The two confinement checks around input ops: the keyboard gate before keys or text
// go out (`checkFrontmost`), and the drift check after every input op
// (`checkAfterAction`).
//
// With no frontmost app, keystrokes still reach whichever app holds the keyboard focus,
// so the gate then judges that app (deny list first, then the allowed apps) and, when
// it cannot be read, refuses a confined op rather than let its input go out unchecked.
#pragma once

#include <chrono>
#include <optional>

#include "pilotd/confinement/confinement_policy.h"
#include "pilotd/core/helper_error.h"

namespace pilotd {

/// How long `checkAfterAction` lets the input settle before it looks.
inline constexpr std::chrono::milliseconds kAfterActionSettle{120};

/// The refusal of a confined keyboard op when no app is frontmost and the keyboard
/// focus cannot be read.
HelperError unknownKeyboardFocusError();

/// Throws APP_DENIED, APP_NOT_ALLOWED or ACTION_FAILED when keyboard input would reach
/// an app it may not reach: the front app, or the app holding the keyboard focus.
void checkFrontmost(const ConfinementPolicy& policy);

/// After an input op: throws when the front app is now denied (a Hub that was already
/// in front may stay), changed to an app that is not allowed, or when the keyboard
/// focus sits in a denied app other than the Hub. `before` is the front app read when
/// the op began (none for the keyboard ops, after which any front app must be allowed);
/// a change is a change of process instance, so a new process on the same pid counts.
void checkAfterAction(const ConfinementPolicy& policy,
                      const std::optional<orv::desktop::RunningApp>& before);

}  // namespace pilotd
