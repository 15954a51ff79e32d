// The confinement subsystem's rows.
#include "pilotd/confinement/app_ops.h"

#include "pilotd/confinement/app_lookup.h"
#include "pilotd/confinement/bind_app.h"
#include "pilotd/confinement/focus_app.h"

namespace pilotd {

void registerAppOps(HelperContext& context) {
  const ConfinementPolicy policy(context.desktop, context.hub, context.currentAllowed);
  HelperContext* c = &context;
  context.ops.add({.name = "resolve_app",
                   .queue = OpQueue::read,
                   .foreground = [c](const orv::json::Value& request) {
                     return doResolveApp(c->desktop, request);
                   }});
  context.ops.add({.name = "focus_app",
                   .queue = OpQueue::request,
                   .refusedWhileLocked = true,
                   .foreground = [policy, c](const orv::json::Value& request) {
                     return doFocusApp(policy, c->abortState, c->tripwire, request);
                   }});
  context.ops.add({.name = "bind_app",
                   .queue = OpQueue::actor,
                   .refusedWhileLocked = true,
                   .background = [policy, c](const orv::json::Value& request, const OpContext& op) {
                     return doBindApp(policy, *c, request, op);
                   }});
  // Pointer and keyboard input come with the input ops, app_at with hit testing.
  for (const char* name :
       {"click", "double_click", "right_click", "move", "drag", "scroll", "type", "key"}) {
    context.ops.add({.name = name, .queue = OpQueue::request, .refusedWhileLocked = true});
  }
  context.ops.add({.name = "app_at", .queue = OpQueue::request});
}

orv::json::Value confinementProbeFacts() {
  return {{"confinement_version", kConfinementVersion}};
}

}  // namespace pilotd
