// How a background op (element ops, ax_snapshot, window screenshots and previews) names
// and checks its app: the app must be running, not deny-listed, not the Hub, have a
// bundle id and be in the request's allowed apps; it then becomes a target of the
// actor's activation tripwire. Also the wrapper that stamps an op's errors with the
// app's bundle id, and the switch that makes browsers and apps built on Electron or the
// Ostrana Embedded Framework expose their Accessibility tree.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "pilotd/confinement/confinement_policy.h"
#include "pilotd/core/activation_tripwire.h"
#include "pilotd/core/browser_recognition.h"
#include "pilotd/core/helper_error.h"
#include "pilotd/core/op_context.h"

namespace pilotd {

/// The running app of a query: `findRunning`, else the running app of the bundle id of
/// the installed bundle `findAppURL` gives.
std::optional<orv::desktop::RunningApp> findRunningTarget(const orv::desktop::Desktop& desktop,
                                                          std::string_view query);

/// "ACTION_FAILED: <name> quit; call bind_app again": the checked app's process has
/// ended (another process may hold its pid by now).
HelperError appQuitError(const orv::desktop::RunningApp& app);

/// APP_NOT_ALLOWED sending the agent to bind_app; carries the app's bundle id.
HelperError backgroundNotAllowedError(const orv::desktop::RunningApp& app);

/// Throws when the app has quit ("<name> quit; call bind_app again"), is denied for
/// background work (APP_DENIED), or is not in the context's allowed apps
/// (`backgroundNotAllowedError`); otherwise notes it as a target of the context's actor.
void checkBackgroundTarget(const ConfinementRules& rules, ActivationTripwire& tripwire,
                           const orv::desktop::RunningApp& app, const OpContext& context);

/// The named app (a request's `requestedApp`, "" when it has none) found running and
/// checked: "missing app", "<name> is not running; call bind_app(\"<name>\") first", or
/// the errors of `checkBackgroundTarget`.
orv::desktop::RunningApp namedBackgroundTarget(const ConfinementRules& rules,
                                               ActivationTripwire& tripwire, std::string_view name,
                                               const OpContext& context);

/// Runs `body`; a HelperError without a bundle id leaves it stamped with the app's.
template <typename Body>
auto tagged(const orv::desktop::RunningApp& app, Body&& body)
    -> decltype(std::forward<Body>(body)()) {
  try {
    return std::forward<Body>(body)();
  } catch (const HelperError& e) {
    if (!e.bundleId.empty()) throw;
    HelperError stamped = e;
    stamped.bundleId = app.bundleId.value_or("");
    throw stamped;
  }
}

/// Whether the app exposes its Accessibility tree only once asked: never Safari; every
/// browser; else an app that bundles the Electron or Ostrana Embedded framework.
bool needsManualAX(const orv::desktop::Desktop& desktop, const BrowserRecognition& browsers,
                   const orv::desktop::RunningApp& app);
/// Switches the app's manual Accessibility on when it needs it.
void enableAppAX(const orv::desktop::Desktop& desktop, BrowserRecognition& browsers,
                 const orv::desktop::RunningApp& app);

}  // namespace pilotd
