// Messaging time-outs cut to what is left of a check's time.
#include "pilotd/core/read_deadline.h"

#include <algorithm>

#include "pilotd/core/status_info.h"

namespace pilotd {

// Turns a fixed end time into a time-out for each call: what is left is computed anew and capped
// at the usual limit, so with 0.2 s left the element gets 0.2 s.
bool ReadDeadline::arm(orv::desktop::AXElement& element) const {
  const auto left = std::chrono::duration<float>(end_ - clock_->now()).count();
  if (!(left > 0)) return false;
  element.setMessagingTimeout(std::min(kAXMessagingTimeout, left));
  return true;
}

std::optional<orv::desktop::AXValue> ReadDeadline::attribute(
    const orv::desktop::AXElementRef& element, std::string_view name) const {
  // The null test must come first because arm is given the dereferenced element.
  if (!element || !arm(*element)) return std::nullopt;
  orv::desktop::AXRead read = element->attribute(name);
  if (!read.ok()) return std::nullopt;
  return std::move(read.value);
}

}  // namespace pilotd
