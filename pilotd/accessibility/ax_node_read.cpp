// Reading the slots of a batched attribute read into an AXNode.
#include "pilotd/accessibility/ax_node_read.h"

#include <string>

namespace pilotd {

namespace {

using orv::desktop::AXRead;
using orv::desktop::AXValue;

const AXValue* slot(const std::vector<AXRead>& slots, std::size_t i) {
  return slots[i].ok() ? &slots[i].value : nullptr;
}

std::string text(const std::vector<AXRead>& slots, std::size_t i) {
  const AXValue* v = slot(slots, i);
  const std::string* s = v ? v->get<std::string>() : nullptr;
  return s ? *s : std::string();
}

std::optional<bool> flag(const std::vector<AXRead>& slots, std::size_t i) {
  const AXValue* v = slot(slots, i);
  const bool* b = v ? v->get<bool>() : nullptr;
  return b ? std::optional<bool>(*b) : std::nullopt;
}

std::optional<AXScalar> scalar(const std::vector<AXRead>& slots, std::size_t i) {
  const AXValue* v = slot(slots, i);
  if (v == nullptr) return std::nullopt;
  if (const auto* s = v->get<std::string>()) return AXScalar(*s);
  if (const auto* n = v->get<std::int64_t>()) return AXScalar(*n);
  if (const auto* d = v->get<double>()) return AXScalar(*d);
  if (const auto* b = v->get<bool>()) return AXScalar(std::int64_t{*b ? 1 : 0});
  return std::nullopt;
}

std::vector<orv::desktop::AXElementRef> elements(const std::vector<AXRead>& slots, std::size_t i) {
  const AXValue* v = slot(slots, i);
  const AXValue::Array* list = v ? v->get<AXValue::Array>() : nullptr;
  if (list == nullptr) return {};
  std::vector<orv::desktop::AXElementRef> out;
  out.reserve(list->size());
  for (const AXValue& member : *list) {
    const auto* el = member.get<orv::desktop::AXElementRef>();
    if (el == nullptr || !*el) return {};
    out.push_back(*el);
  }
  return out;
}

}  // namespace

NodeRead axNodeFromRead(const orv::desktop::AXResult<std::vector<orv::desktop::AXRead>>& read) {
  NodeRead out;
  if (!read.ok() || read.value.size() != kSnapshotAttrs.size()) return out;
  const std::vector<AXRead>& s = read.value;
  const AXValue* role = slot(s, 0);
  const std::string* roleText = role ? role->get<std::string>() : nullptr;
  out.node = makeAXNode(roleText ? *roleText : std::string("AXUnknown"), text(s, 1), text(s, 2),
                        text(s, 3), scalar(s, 4), text(s, 5), flag(s, 6) == false,
                        flag(s, 7) == true, flag(s, 8) == true);
  out.children = elements(s, 9);
  return out;
}

NodeRead readAXNode(const orv::desktop::AXElement& el) {
  return axNodeFromRead(el.attributes(kSnapshotAttrs));
}

}  // namespace pilotd
