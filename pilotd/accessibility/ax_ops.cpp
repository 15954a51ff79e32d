// The element ops' rows.
#include "pilotd/accessibility/ax_ops.h"

#include "pilotd/accessibility/ax_press_op.h"
#include "pilotd/accessibility/ax_scroll_op.h"
#include "pilotd/accessibility/ax_select_op.h"
#include "pilotd/accessibility/ax_set_value_op.h"
#include "pilotd/accessibility/ax_snapshot_op.h"
#include "pilotd/accessibility/click_ref_op.h"
#include "pilotd/confinement/focus_app.h"

namespace pilotd {

namespace {

// What the element ops share, made once when they are registered: the rules and the
// store their dependencies refer to, and click_ref's way to the pointer ops.
struct ElementOpsEnv {
  ElementOpsEnv(HelperContext& c, std::shared_ptr<SnapshotStore> snapshots,
                std::shared_ptr<PointerEnv> pointerEnv)
      : rules(c.desktop, c.hub),
        store(std::move(snapshots)),
        pointer(std::move(pointerEnv)),
        deps{c.desktop, rules, *c.tripwire, *c.browsers, *c.abortState, c.pidLocks, *store},
        clickRef{deps, *pointer,
                 [this, abortState = c.abortState, tripwire = c.tripwire](const AppRequest& focus) {
                   return doFocusApp(rules, abortState, tripwire, focus);
                 }} {}
  ElementOpsEnv(const ElementOpsEnv&) = delete;
  ElementOpsEnv& operator=(const ElementOpsEnv&) = delete;

  const ConfinementRules rules;
  const std::shared_ptr<SnapshotStore> store;
  const std::shared_ptr<PointerEnv> pointer;
  const AXOpDeps deps;
  const ClickRefEnv clickRef;
};

}  // namespace

void registerAXOps(HelperContext& context, std::shared_ptr<SnapshotStore> store,
                   std::shared_ptr<PointerEnv> pointer) {
  const auto env =
      std::make_shared<const ElementOpsEnv>(context, std::move(store), std::move(pointer));
  context.ops.add({.name = "ax_snapshot",
                   .queue = OpQueue::actor,
                   .refusedWhileLocked = true,
                   .background = [env](const orv::json::Value& request, const OpContext& op) {
                     return doAXSnapshot(env->deps, SnapshotRequest::fromJSON(request), op);
                   }});
  context.ops.add({.name = "ax_press",
                   .queue = OpQueue::actor,
                   .refusedWhileLocked = true,
                   .background = [env](const orv::json::Value& request, const OpContext& op) {
                     return doAXPress(env->deps, ElementRequest::fromJSON(request), op);
                   }});
  auto setValue = std::make_shared<SetValueSettings>(
      SetValueSettings{.typeAnimation = typeAnimationEnabled(), .emit = context.emit});
  context.ops.add(
      {.name = "ax_set_value",
       .queue = OpQueue::actor,
       .refusedWhileLocked = true,
       .background = [env, setValue](const orv::json::Value& request, const OpContext& op) {
         return doAXSetValue(env->deps, *setValue, ElementRequest::fromJSON(request), op);
       }});
  context.ops.add({.name = "ax_select",
                   .queue = OpQueue::actor,
                   .refusedWhileLocked = true,
                   .background = [env](const orv::json::Value& request, const OpContext& op) {
                     return doAXSelect(env->deps, ElementRequest::fromJSON(request), op);
                   }});
  context.ops.add({.name = "ax_scroll",
                   .queue = OpQueue::actor,
                   .refusedWhileLocked = true,
                   .background = [env](const orv::json::Value& request, const OpContext& op) {
                     return doAXScroll(env->deps, ElementRequest::fromJSON(request), op);
                   }});
  context.ops.add({.name = "click_ref",
                   .queue = OpQueue::request,
                   .refusedWhileLocked = true,
                   .foreground = [env](const orv::json::Value& request) {
                     return doClickRef(env->clickRef, ElementRequest::fromJSON(request),
                                       OpContext(request));
                   }});
}

}  // namespace pilotd
