// Reading BlueZ's D-Bus property values into the central's plain types. Values of an
// unexpected D-Bus type are treated as absent rather than trusted.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/bluez_state.h"
#include "platform/bluetooth/central_manager.h"

namespace orv::bluetooth {

/// D-Bus properties of one interface, as GetManagedObjects and PropertiesChanged carry them.
using DbusProperties = std::map<std::string, sdbus::Variant>;

/// Device1.ServiceData (a{sv} of UUID string to byte array); nullopt when the value is
/// not such a map, has a key that is no UUID or a value that is no byte array.
std::optional<std::vector<ServiceDataEntry>> serviceDataOf(const sdbus::Variant& value);

/// Applies the Powered and PowerState entries of Adapter1 properties; entries of the
/// wrong type are skipped.
void applyAdapterProperties(const DbusProperties& properties, AdapterPower& power);

}  // namespace orv::bluetooth
