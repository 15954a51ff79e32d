// The window a request names by its `window_id`, a whole JSON number. The window server's
// ids run from 1 to 2^32 - 1; a whole number beyond even 64 bits is no absent id but one
// that names a window no app has.
#pragma once

#include <cstdint>
#include <string>

#include "base/json/json.h"

namespace pilotd {

struct RequestedWindowId {
  /// 0 when the request names no window (absent, or not a whole number); a whole number
  /// beyond 64 bits as the 64-bit value nearest to it, which names no window either.
  std::int64_t id = 0;
  /// How errors name it: the number as the request wrote it.
  std::string text = "0";
};

RequestedWindowId requestedWindowId(const orv::json::Value& request);

}  // namespace pilotd
