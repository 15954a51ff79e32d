// The mark of pilotd's own synthetic events. The input gate writes it into field 42
// (kCGEventSourceUserData) of every event it posts; the takeover event tap and the
// consent panels compare that field with it to tell the helper's events from the
// user's. One value, here only.
#pragma once

#include <cstdint>

namespace pilotd {

/// "orv-pilt" in ASCII; any fixed non-zero value would do, as long as it is this one.
inline constexpr std::int64_t kHelperTag = 0x6F72762D70696C74;

}  // namespace pilotd
