// How BlueZ's view of an adapter, and the errors of BlueZ and the bus, map onto the
// central's states. Pure functions, so the mapping is testable without a bus.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/bluetooth/central_manager.h"

namespace orv::bluetooth {

/// The power properties of org.bluez.Adapter1.
struct AdapterPower {
  bool powered = false;
  /// "on", "off", "off-enabling", "on-disabling" or "off-blocked"; absent on BlueZ
  /// versions without the property.
  std::optional<std::string> powerState;
};

/// Blocked (rfkill) or off: powered off; switching: resetting; otherwise by `powered`.
ManagerState stateOfAdapter(const AdapterPower& power);

/// The state a failed call implies: access refused -> unauthorized, adapter not ready
/// -> powered off; nullopt when the error says nothing about the adapter.
std::optional<ManagerState> stateOfError(std::string_view errorName);

}  // namespace orv::bluetooth
