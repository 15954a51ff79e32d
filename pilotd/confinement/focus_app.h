// The focus_app op: brings an app to the front for the agent. It refuses the deny list
// and the Hub, opens the app without letting the open activate it, activates it itself
// when the open completes (unless the agent was aborted meanwhile), waits until it is
// frontmost and moves its focused window onto the main display when it is elsewhere.
//
// focus_app runs on the request queue with the request's allowed apps installed but
// does not consult them: it is how the agent switches to the app it needs.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "base/json/json.h"
#include "pilotd/confinement/confinement_policy.h"
#include "pilotd/core/abort_state.h"
#include "pilotd/core/activation_tripwire.h"
#include "pilotd/protocol/requests.h"

namespace pilotd {

/// How long focus_app waits for the open to complete.
inline constexpr std::chrono::seconds kFocusLaunchTimeout{15};
/// How often, and how far apart, it looks for the app at the front (3 s in all).
inline constexpr int kFocusFrontTries = 30;
inline constexpr std::chrono::milliseconds kFocusFrontInterval{100};

/// focus_app: {"focused": focusedInfo, "resolved_bundle_id": <id or "">}. Throws
/// USER_TAKEOVER, ACTION_FAILED ("missing app", "app not found: <name>", "focus_app
/// timed out", "focus_app failed: ...", "<name> did not become frontmost within 3s"),
/// APP_DENIED or WINDOW_OFF_DISPLAY. `abortState` and `tripwire` may be used by the open's
/// completion after the op has returned.
orv::json::Value doFocusApp(const ConfinementRules& rules,
                            const std::shared_ptr<const AbortState>& abortState,
                            const std::shared_ptr<ActivationTripwire>& tripwire,
                            const AppRequest& request);

/// Moves the app's focused window onto the main display's visible area when it lies
/// elsewhere (at most 40 pt from its top-left corner, shrunk to fit); does nothing
/// unless the app is frontmost, allowed by the deny rules and holds the keyboard focus.
/// Throws WINDOW_OFF_DISPLAY when the window stays off the display.
void bringFocusedWindowOnMain(const ConfinementRules& rules, const AbortState& abortState,
                              const orv::desktop::RunningApp& app, std::string_view name);

}  // namespace pilotd
