// The self-test rows: every member of the family, from pilotd/self_tests.
#include "pilotd/self_test_ops.h"

#include "pilotd/self_tests/self_test_members.h"

namespace pilotd {

void registerSelfTestOps(HelperContext& context) { registerSelfTestMembers(context); }

}  // namespace pilotd
