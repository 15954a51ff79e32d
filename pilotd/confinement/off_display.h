// The checks that keep the agent's keyboard input and screenshots on the one display it
// can see: the front app's focused window must lie on the main display.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pilotd/confinement/confinement_policy.h"

namespace pilotd {

/// "WINDOW_OFF_DISPLAY: the <name> window is on another display ...".
std::string offDisplayText(std::string_view name);
/// Throws WINDOW_OFF_DISPLAY when the front app's focused (else first layer-0) window
/// lies off the main display; passes when no such window is found.
void requireFocusedWindowOnMain(const ConfinementRules& rules);
/// For a confined op whose front app is allowed: the WINDOW_OFF_DISPLAY text when that
/// app's focused window lies off the main display; otherwise none.
std::optional<std::string> offDisplayNote(const ConfinementPolicy& policy);

}  // namespace pilotd
