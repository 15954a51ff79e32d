// The text form of the sidecar's output lines: compact JSON with sorted keys, invalid
// UTF-8 as U+FFFD, and "<", ">", "&", U+2028 and U+2029 escaped so that a line can be
// embedded in HTML or JavaScript unchanged.
#pragma once

#include <string>

#include "base/json/json.h"

namespace peerwire {

/// One output line for `v`, ending in a line feed.
std::string encodeLine(const orv::json::Value& v);

}  // namespace peerwire
