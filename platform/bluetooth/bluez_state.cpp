// Mapping of BlueZ adapter properties and call errors onto central states.
#include "platform/bluetooth/bluez_state.h"

namespace orv::bluetooth {

ManagerState stateOfAdapter(const AdapterPower& power) {
  if (power.powerState == "off-blocked") return ManagerState::poweredOff;
  if (power.powerState == "off-enabling" || power.powerState == "on-disabling") {
    return ManagerState::resetting;
  }
  return power.powered ? ManagerState::poweredOn : ManagerState::poweredOff;
}

std::optional<ManagerState> stateOfError(std::string_view errorName) {
  // The bus refuses a call its policy denies with AccessDenied; BlueZ itself answers
  // NotAuthorized when its own authorisation check fails.
  if (errorName == "org.freedesktop.DBus.Error.AccessDenied" ||
      errorName == "org.bluez.Error.NotAuthorized") {
    return ManagerState::unauthorized;
  }
  // StartDiscovery on an adapter that is off (or rfkill-blocked) answers NotReady.
  if (errorName == "org.bluez.Error.NotReady") return ManagerState::poweredOff;
  return std::nullopt;
}

}  // namespace orv::bluetooth
