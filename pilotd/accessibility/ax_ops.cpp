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

AXOpDeps deps(HelperContext& c, const ConfinementRules& rules, SnapshotStore& store) {
  return {c.desktop, rules, *c.tripwire, *c.browsers, *c.abortState, c.pidLocks, store};
}

}  // namespace

void registerAXOps(HelperContext& context, std::shared_ptr<SnapshotStore> store,
                   std::shared_ptr<PointerEnv> pointer) {
  auto rules = std::make_shared<ConfinementRules>(context.desktop, context.hub);
  HelperContext* c = &context;
  context.ops.add(
      {.name = "ax_snapshot",
       .queue = OpQueue::actor,
       .refusedWhileLocked = true,
       .background = [c, rules, store](const orv::json::Value& request, const OpContext& op) {
         return doAXSnapshot(deps(*c, *rules, *store), SnapshotRequest::fromJSON(request), op);
       }});
  context.ops.add(
      {.name = "ax_press",
       .queue = OpQueue::actor,
       .refusedWhileLocked = true,
       .background = [c, rules, store](const orv::json::Value& request, const OpContext& op) {
         return doAXPress(deps(*c, *rules, *store), ElementRequest::fromJSON(request), op);
       }});
  // Typing events leave through the context's writer, whichever it is when they do.
  auto setValue = std::make_shared<SetValueSettings>(SetValueSettings{
      .typeAnimation = typeAnimationEnabled(),
      .emit = [c](const orv::json::Value& line) { c->emit(line); }});
  context.ops.add({.name = "ax_set_value",
                   .queue = OpQueue::actor,
                   .refusedWhileLocked = true,
                   .background = [c, rules, store, setValue](const orv::json::Value& request,
                                                             const OpContext& op) {
                     return doAXSetValue(deps(*c, *rules, *store), *setValue,
                                         ElementRequest::fromJSON(request), op);
                   }});
  context.ops.add(
      {.name = "ax_select",
       .queue = OpQueue::actor,
       .refusedWhileLocked = true,
       .background = [c, rules, store](const orv::json::Value& request, const OpContext& op) {
         return doAXSelect(deps(*c, *rules, *store), ElementRequest::fromJSON(request), op);
       }});
  context.ops.add(
      {.name = "ax_scroll",
       .queue = OpQueue::actor,
       .refusedWhileLocked = true,
       .background = [c, rules, store](const orv::json::Value& request, const OpContext& op) {
         return doAXScroll(deps(*c, *rules, *store), ElementRequest::fromJSON(request), op);
       }});
  context.ops.add({.name = "click_ref",
                   .queue = OpQueue::request,
                   .refusedWhileLocked = true,
                   .foreground = [c, rules, store, pointer](const orv::json::Value& request) {
                     const AXOpDeps ax = deps(*c, *rules, *store);
                     const ClickRefEnv env{ax, *pointer, [c, rules](const AppRequest& focus) {
                                             return doFocusApp(*rules, c->abortState, c->tripwire,
                                                               focus);
                                           }};
                     return doClickRef(env, ElementRequest::fromJSON(request), OpContext(request));
                   }});
}

}  // namespace pilotd
