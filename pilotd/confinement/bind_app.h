// The bind_app op: how an app enters a conversation. It finds the app, or launches it
// in the background without activating it, refuses the deny list, the Hub and apps
// without a bundle id (never the request's allowed apps: binding is what asks for
// them), makes it a target of the actor's activation tripwire, switches on its manual
// Accessibility where needed and reports whether it has a window.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "pilotd/confinement/confinement_policy.h"
#include "pilotd/core/abort_state.h"
#include "pilotd/core/helper_context.h"
#include "pilotd/core/op_context.h"
#include "pilotd/protocol/requests.h"

namespace pilotd {

/// How long a background launch may take.
inline constexpr std::chrono::seconds kBindLaunchTimeout{15};
/// How long bind_app waits for a launched app's first window.
inline constexpr std::chrono::seconds kBindWindowWait{5};

/// bind_app: {"resolved_bundle_id", "app_name", "pid", "has_window"}. Throws
/// USER_TAKEOVER, PERMISSION_MISSING, ACTION_FAILED ("missing app", "app not found:
/// <name>", the launch errors) or APP_DENIED. An abort during the window wait ends it
/// quietly with "has_window" false.
orv::json::Value doBindApp(const ConfinementRules& rules, const HelperContext& helper,
                           const AppRequest& request, const OpContext& context);

/// Opens the bundle without activating it and waits up to 15 s for the open; the
/// launched app. Once it is reported, the app is noted as the actor's target and the
/// launch guard watches the front app (also when that happens after the time-out).
orv::desktop::RunningApp launchInBackground(const ConfinementRules& rules,
                                            const std::shared_ptr<ActivationTripwire>& tripwire,
                                            const std::shared_ptr<FocusGuard>& focusGuard,
                                            const std::string& bundlePath, const std::string& name,
                                            const std::string& tag);

}  // namespace pilotd
