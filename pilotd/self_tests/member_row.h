// The row every self-test member takes in the op table.
#pragma once

#include <string>
#include <utility>

#include "pilotd/core/helper_context.h"
#include "pilotd/core/op_table.h"

namespace pilotd {

/// Adds a member: on the request queue with the request's settings installed, and
/// answered only while the self-test setting is on.
inline void addMember(HelperContext& context, std::string name, ForegroundHandler run) {
  context.ops.add({.name = std::move(name),
                   .queue = OpQueue::request,
                   .selfTest = true,
                   .foreground = std::move(run)});
}

}  // namespace pilotd
