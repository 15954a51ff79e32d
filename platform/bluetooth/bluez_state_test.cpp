// Tests of the mapping from BlueZ adapter properties and call errors to central states.
#include "platform/bluetooth/bluez_state.h"

#include <gtest/gtest.h>

namespace orv::bluetooth {
namespace {

// Runs two tables of cases through stateOfAdapter and stateOfError, neither of which needs a bus,
// and compares the central state each returns. The first table pairs the Powered flag with an
// optional PowerState, the second pairs a D-Bus error name with a state or nullopt. A failed row
// does not stop its loop, and the trace names the row.
TEST(BluezState, AdapterPowerMapsOntoStates) {
  struct Case {
    bool powered;
    std::optional<std::string> powerState;
    ManagerState expected;
  };
  // With "on-disabling" the flag is still true, yet resetting is expected: the PowerState text is
  // checked before the flag.
  const Case cases[] = {
      {true, std::nullopt, ManagerState::poweredOn},
      {false, std::nullopt, ManagerState::poweredOff},
      {true, "on", ManagerState::poweredOn},
      {false, "off", ManagerState::poweredOff},
      {false, "off-blocked", ManagerState::poweredOff},
      {false, "off-enabling", ManagerState::resetting},
      {true, "on-disabling", ManagerState::resetting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.powered << " " << c.powerState.value_or("(none)"));
    EXPECT_EQ(stateOfAdapter({c.powered, c.powerState}), c.expected);
  }
}

TEST(BluezState, ErrorsMapOntoStatesOnlyWhenTheyNameOne) {
  struct Case {
    const char* name;
    std::optional<ManagerState> expected;
  };
  // For a nullopt row evaluate() falls back to unsupported, while scanForPeripherals leaves the
  // state as it was.
  const Case cases[] = {
      {"org.freedesktop.DBus.Error.AccessDenied", ManagerState::unauthorized},
      {"org.bluez.Error.NotAuthorized", ManagerState::unauthorized},
      {"org.bluez.Error.NotReady", ManagerState::poweredOff},
      {"org.freedesktop.DBus.Error.ServiceUnknown", std::nullopt},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", std::nullopt},
      {"org.bluez.Error.Failed", std::nullopt},
      {"org.bluez.Error.InProgress", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stateOfError(c.name), c.expected);
  }
}

}  // namespace
}  // namespace orv::bluetooth
