// The self-test rows: the members built so far, and the rest of the family as rows that
// are not built yet.
#include "pilotd/self_test_ops.h"

#include "pilotd/self_tests/self_test_members.h"

namespace pilotd {

void registerSelfTestOps(HelperContext& context) {
  registerSelfTestMembers(context);
  for (const char* name :
       {"redact_parts", "set_value_verdict", "set_value_readback_verdict",
        "select_fingerprint_probe"}) {
    if (context.ops.find(name) == nullptr)
      context.ops.add({.name = name, .queue = OpQueue::request, .selfTest = true});
  }
}

}  // namespace pilotd
