// Test-only Accessibility element whose answers a test writes down: attribute reads,
// action names and the AXBoundsForRange answer for each range, each with its own error
// number. It records the ranges it was asked about. For reads the simulated desktop
// does not model.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/desktop/ax_element.h"

namespace pilotd::test {

class ScriptedElement : public orv::desktop::AXElement {
 public:
  /// Answers of `attribute`; a name without an entry answers kAXErrorAttributeUnsupported.
  std::map<std::string, orv::desktop::AXRead, std::less<>> reads;
  /// Answer of `actionNames`.
  orv::desktop::AXResult<std::vector<std::string>> actions;
  /// Answer of `isSettable` for every name.
  orv::desktop::AXResult<bool> settable;
  /// AXBoundsForRange answers by range location; others answer kAXErrorNoValue.
  std::map<std::int64_t, orv::desktop::AXRead> boundsAt;
  /// Every range AXBoundsForRange was asked about, in order.
  mutable std::vector<orv::desktop::Range> askedRanges;

  orv::desktop::ProcessInstance process() const override { return {1, 1}; }
  orv::desktop::AXRead attribute(std::string_view name) const override {
    auto it = reads.find(name);
    if (it == reads.end()) return {orv::desktop::kAXErrorAttributeUnsupported, {}};
    return it->second;
  }
  orv::desktop::AXResult<std::vector<orv::desktop::AXRead>> attributes(
      std::span<const std::string> names) const override {
    orv::desktop::AXResult<std::vector<orv::desktop::AXRead>> out;
    for (const auto& name : names) out.value.push_back(attribute(name));
    return out;
  }
  orv::desktop::AXResult<std::vector<std::string>> attributeNames() const override { return {}; }
  orv::desktop::AXResult<bool> isSettable(std::string_view) const override { return settable; }
  orv::desktop::AXError setAttribute(std::string_view, const orv::desktop::AXValue&) override {
    return orv::desktop::kAXErrorAttributeUnsupported;
  }
  orv::desktop::AXResult<std::vector<std::string>> actionNames() const override { return actions; }
  orv::desktop::AXError performAction(std::string_view) override {
    return orv::desktop::kAXErrorActionUnsupported;
  }
  orv::desktop::AXRead parameterizedAttribute(
      std::string_view name, const orv::desktop::AXValue& parameter) const override {
    const auto* range = parameter.get<orv::desktop::Range>();
    if (name != "AXBoundsForRange" || !range)
      return {orv::desktop::kAXErrorParameterizedAttributeUnsupported, {}};
    askedRanges.push_back(*range);
    auto it = boundsAt.find(range->location);
    if (it == boundsAt.end()) return {orv::desktop::kAXErrorNoValue, {}};
    return it->second;
  }
  orv::desktop::AXResult<orv::desktop::AXElementRef> elementAtPosition(float,
                                                                       float) const override {
    return {orv::desktop::kAXErrorNoValue, nullptr};
  }
  orv::desktop::AXError setMessagingTimeout(float) override { return 0; }
  bool equals(const AXElement& other) const override { return &other == this; }
  std::size_t hash() const override { return reinterpret_cast<std::size_t>(this); }
};

}  // namespace pilotd::test
