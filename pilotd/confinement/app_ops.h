// Registers the app ops of this subsystem with the dispatcher: focus_app (a foreground
// op of the request queue) and bind_app (a background op of the actor's queue).
// resolve_app runs on the request loop's read queue instead and is reached through
// the dispatcher's `doResolveApp`.
#pragma once

#include <memory>

#include "pilotd/confinement/app_seams.h"
#include "pilotd/service/helper_context.h"

namespace pilotd {

/// Adds "focus_app" and "bind_app" to `context.ops`; call once, before the first
/// request is read. The context and the seams live as long as the process.
void registerAppOps(HelperContext& context, const std::shared_ptr<const AppSeams>& seams);

}  // namespace pilotd
