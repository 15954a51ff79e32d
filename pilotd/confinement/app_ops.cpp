// The registration of focus_app and bind_app.
#include "pilotd/confinement/app_ops.h"

#include "pilotd/confinement/bind_app.h"
#include "pilotd/confinement/focus_app.h"

namespace pilotd {

void registerAppOps(HelperContext& context, const std::shared_ptr<const AppSeams>& seams) {
  const ConfinementPolicy policy(context.desktop, context.hub, context.currentAllowed);
  context.ops.addForeground("focus_app",
                            [policy, &context, seams](const orv::json::Value& request) {
                              return doFocusApp(policy, context.abortState, seams, request);
                            });
  context.ops.addBackground(
      "bind_app", [policy, &context, seams](const orv::json::Value& request, const OpContext& op) {
        return doBindApp(policy, *context.abortState, seams, request, op);
      });
}

}  // namespace pilotd
