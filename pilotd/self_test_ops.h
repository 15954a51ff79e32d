// The self-test ops that pin the pure decision functions of the request service, the
// confinement, the input, the page policy, the snapshots and the element operations.
// They answer only while ORV_DESKTOP_SELFTEST is "1". The members live in
// pilotd/self_tests.
#pragma once

#include "pilotd/core/helper_context.h"

namespace pilotd {

/// Adds the self-test rows to the context's op table.
void registerSelfTestOps(HelperContext& context);

}  // namespace pilotd
