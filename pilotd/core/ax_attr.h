// Reading Accessibility attributes without failing: every AX error reads as no value.
// Callers that must tell a missing attribute from an app that did not answer call the
// element themselves. No messaging time-out is set here; callers set one where needed.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/desktop/ax_element.h"

namespace pilotd {

/// One attribute's value, or none on any AX error.
std::optional<orv::desktop::AXValue> axAttr(const orv::desktop::AXElement& element,
                                            std::string_view attribute);

/// The element's "AXChildren"; empty on any AX error or when the value is not a list
/// of elements.
std::vector<orv::desktop::AXElementRef> axChildren(const orv::desktop::AXElement& element);

}  // namespace pilotd
