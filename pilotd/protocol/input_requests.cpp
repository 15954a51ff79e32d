// Reading the input ops' requests.
#include "pilotd/protocol/input_requests.h"

namespace pilotd {

PointerRequest PointerRequest::fromJSON(const orv::json::Value& request) {
  return {.allowedBundleIds = pilotd::allowedBundleIds(request),
          .at = RequestPoint::fromJSON(request),
          .hasX = orv::json::find(request, "x") != nullptr,
          .to = RequestPoint::fromJSON(request, "to_x", "to_y"),
          .dx = orv::json::getInt(request, "dx").value_or(0),
          .dy = orv::json::getInt(request, "dy").value_or(0),
          .modifiers =
              orv::json::getStringList(request, "modifiers").value_or(std::vector<std::string>{})};
}

KeyboardRequest KeyboardRequest::fromJSON(const orv::json::Value& request) {
  // Both strings stay optional, so an empty one differs from a missing one.
  return {.allowedBundleIds = pilotd::allowedBundleIds(request),
          .text = orv::json::getString(request, "text"),
          .keys = orv::json::getString(request, "keys")};
}

}  // namespace pilotd
