// Conversion of BlueZ property values (sdbus-c++ variants) into plain types.
#include "platform/bluetooth/bluez_values.h"

#include <cstdint>

namespace orv::bluetooth {

// Checks the type a variant holds before each get, which would throw on a mismatch; service data
// is refused whole at the first bad entry, while adapter properties are merged one by one into the
// caller's record.
std::optional<std::vector<ServiceDataEntry>> serviceDataOf(const sdbus::Variant& value) {
  using Entries = std::map<std::string, sdbus::Variant>;
  if (!value.containsValueOfType<Entries>()) return std::nullopt;
  std::vector<ServiceDataEntry> out;
  // The map iterates in key order, so entries come out sorted by UUID text.
  for (const auto& [key, bytes] : value.get<Entries>()) {
    auto uuid = Uuid::parse(key);
    if (!uuid || !bytes.containsValueOfType<std::vector<std::uint8_t>>()) return std::nullopt;
    out.push_back({*uuid, bytes.get<std::vector<std::uint8_t>>()});
  }
  return out;
}

void applyAdapterProperties(const DbusProperties& properties, AdapterPower& power) {
  // A property missing from a partial update keeps its earlier value.
  if (auto it = properties.find("Powered");
      it != properties.end() && it->second.containsValueOfType<bool>()) {
    power.powered = it->second.get<bool>();
  }
  if (auto it = properties.find("PowerState");
      it != properties.end() && it->second.containsValueOfType<std::string>()) {
    power.powerState = it->second.get<std::string>();
  }
}

}  // namespace orv::bluetooth
