// The element ops' rows.
#include "pilotd/accessibility/ax_ops.h"

#include "pilotd/accessibility/ax_snapshot_op.h"

namespace pilotd {

void registerAXOps(HelperContext& context, std::shared_ptr<SnapshotStore> store) {
  auto policy =
      std::make_shared<ConfinementPolicy>(context.desktop, context.hub, context.currentAllowed);
  HelperContext* c = &context;
  context.ops.add(
      {.name = "ax_snapshot",
       .queue = OpQueue::actor,
       .refusedWhileLocked = true,
       .background = [c, policy, store](const orv::json::Value& request, const OpContext& op) {
         const AXSnapshotDeps deps{c->desktop,     *policy,     *c->tripwire, *c->browsers,
                                   *c->abortState, c->pidLocks, *store};
         return doAXSnapshot(deps, request, op);
       }});
  // Element targets and the ops on them come with the element operations.
  for (const char* name : {"ax_press", "ax_set_value", "ax_select", "ax_scroll"}) {
    context.ops.add({.name = name, .queue = OpQueue::actor, .refusedWhileLocked = true});
  }
  context.ops.add({.name = "click_ref", .queue = OpQueue::request, .refusedWhileLocked = true});
}

}  // namespace pilotd
