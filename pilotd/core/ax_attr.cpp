// Attribute reads that never fail.
#include "pilotd/core/ax_attr.h"

namespace pilotd {

orv::desktop::AXElementRef applicationElement(orv::desktop::Accessibility& accessibility,
                                              const orv::desktop::ProcessInstance& instance) {
  orv::desktop::AXElementRef element = accessibility.applicationElement(instance.pid);
  // A pid can be reused, so the element's process is compared with the full instance after the
  // lookup; a matching pid alone is not enough.
  if (!element || element->process() != instance) return nullptr;
  return element;
}

using orv::desktop::AXElementRef;
using orv::desktop::AXValue;

std::optional<AXValue> axAttr(const orv::desktop::AXElement& element, std::string_view attribute) {
  orv::desktop::AXRead read = element.attribute(attribute);
  if (!read.ok()) return std::nullopt;
  return std::move(read.value);
}

std::vector<AXElementRef> axChildren(const orv::desktop::AXElement& element) {
  const std::optional<AXValue> value = axAttr(element, "AXChildren");
  // Points into `value`, which therefore has to stay alive until the loop ends.
  const AXValue::Array* items = value ? value->get<AXValue::Array>() : nullptr;
  if (items == nullptr) return {};
  std::vector<AXElementRef> children;
  children.reserve(items->size());
  for (const AXValue& item : *items) {
    const AXElementRef* child = item.get<AXElementRef>();
    // One item that is not an element, or is a null one, empties the whole result: a button, a
    // string and a button give no children, not two, so callers never see a shortened list.
    if (child == nullptr || !*child) return {};
    children.push_back(*child);
  }
  return children;
}

}  // namespace pilotd
