// Every self-test member built so far.
#pragma once

#include "pilotd/core/helper_context.h"

namespace pilotd {

/// Adds the rows of the built self-test members to the context's op table.
void registerSelfTestMembers(HelperContext& context);

}  // namespace pilotd
