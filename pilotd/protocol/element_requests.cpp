// Reading the element ops' requests.
#include "pilotd/protocol/element_requests.h"

namespace pilotd {

// Fills each field from its own key with no error path, so a missing ref arrives as "". Comparing
// confirm with true makes an absent key and a JSON false both read as false.
ElementRequest ElementRequest::fromJSON(const orv::json::Value& request) {
  return {.ref = orv::json::getString(request, "ref").value_or(""),
          .text = orv::json::getString(request, "text"),
          .confirm = orv::json::getBool(request, "confirm") == true,
          .dx = orv::json::getInt(request, "dx").value_or(0),
          .dy = orv::json::getInt(request, "dy").value_or(0),
          .allowedBundleIds = pilotd::allowedBundleIds(request)};
}

}  // namespace pilotd
