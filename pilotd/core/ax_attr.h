// Reading Accessibility attributes without failing: every AX error reads as no value.
// Callers that must tell a missing attribute from an app that did not answer call the
// element themselves. No messaging time-out is set here; callers set one where needed.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/desktop/ax_element.h"

namespace pilotd {

/// The application element of exactly this process instance; nullptr once its process
/// has ended, even when another process holds its pid now. Every element an op reads
/// for a checked app comes from here, so the op never reads a process it did not check.
orv::desktop::AXElementRef applicationElement(orv::desktop::Accessibility& accessibility,
                                              const orv::desktop::ProcessInstance& instance);

/// One attribute's value, or none on any AX error.
std::optional<orv::desktop::AXValue> axAttr(const orv::desktop::AXElement& element,
                                            std::string_view attribute);

/// The element's "AXChildren"; empty on any AX error or when the value is not a list
/// of elements.
std::vector<orv::desktop::AXElementRef> axChildren(const orv::desktop::AXElement& element);

}  // namespace pilotd
