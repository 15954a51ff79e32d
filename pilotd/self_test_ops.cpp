// The self-test rows: the members built so far, and the rest of the family as rows that
// are not built yet.
#include "pilotd/self_test_ops.h"

#include "pilotd/self_tests/self_test_members.h"

namespace pilotd {

void registerSelfTestOps(HelperContext& context) {
  registerSelfTestMembers(context);
  for (const char* name :
       {"redact_parts", "text_verdict", "set_value_verdict", "set_value_readback_verdict",
        "ax_fallback_verdict", "select_fingerprint_probe", "background_hint_verdict"}) {
    if (context.ops.find(name) == nullptr)
      context.ops.add({.name = name, .queue = OpQueue::request, .selfTest = true});
  }
}

}  // namespace pilotd
