// Reading a request's window_id.
#include "pilotd/core/requested_window_id.h"

#include <limits>

namespace pilotd {

// Tries the 64-bit reading first and falls back to a double only for whole numbers that do not
// fit, where the sign picks the limit.
RequestedWindowId requestedWindowId(const orv::json::Value& request) {
  const orv::json::Value* value = orv::json::find(request, "window_id");
  if (value == nullptr) return {};
  if (const std::optional<std::int64_t> id = orv::json::asInt(*value))
    return {*id, std::to_string(*id)};
  // 1.5 ends here with the default id 0, while -1e300 passes and becomes the minimum.
  const std::optional<double> number = orv::json::asWholeNumber(*value);
  if (!number) return {};
  return {*number > 0 ? std::numeric_limits<std::int64_t>::max()
                      : std::numeric_limits<std::int64_t>::min(),
          orv::json::dump(*value)};
}

}  // namespace pilotd
