// The self-test rows: the members built so far, and the rest of the family as rows that
// are not built yet.
#include "pilotd/self_test_ops.h"

#include "pilotd/self_tests/self_test_members.h"

namespace pilotd {

void registerSelfTestOps(HelperContext& context) {
  registerSelfTestMembers(context);
  for (const char* name :
       {// request service, confinement, input and page policy
        "fence_verdict", "lock_verdict", "focus_guard_verdict", "activation_verdict",
        "move_verdict", "fg_spin", "overlay_verdict", "overlay_apps", "stack_pick",
        "foreign_window_id", "omnibox_verdict", "page_verdict", "neutral_url", "redact_parts",
        // snapshots and element operations
        "text_verdict", "set_value_verdict", "set_value_readback_verdict", "ax_fallback_verdict",
        "select_fingerprint_probe", "background_hint_verdict", "window_control_verdict",
        "pseudo_verdict", "snapshot_quote", "ref_verdict", "snapshot_plan_verdict",
        "walk_order_verdict", "menu_walk_verdict", "system_menu_verdict", "tab_plan"}) {
    if (context.ops.find(name) == nullptr)
      context.ops.add({.name = name, .queue = OpQueue::request, .selfTest = true});
  }
}

}  // namespace pilotd
