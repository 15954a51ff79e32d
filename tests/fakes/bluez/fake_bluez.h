// Test fixtures for programs that use Bluetooth: a private system-type D-Bus daemon and
// the fake org.bluez (fake_bluez.py) on it, driven line by line.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/json/json.h"
#include "tests/harness/process.h"

namespace orv::test {

/// A dbus-daemon with system_bus.conf, for the life of the object. Programs under test
/// reach it through DBUS_SYSTEM_BUS_ADDRESS (see `env()`).
class PrivateSystemBus {
 public:
  PrivateSystemBus();
  const std::string& address() const { return address_; }
  /// Ends the daemon: every connection to it breaks.
  void stop() { daemon_.reset(); }
  /// The environment that points a child's system bus here.
  std::map<std::string, std::string> env() const { return {{"DBUS_SYSTEM_BUS_ADDRESS", address_}}; }

 private:
  std::unique_ptr<Process> daemon_;
  std::string address_;
};

/// How the fake starts.
struct FakeBluezOptions {
  bool powered = true;      ///< adapter hci0 powered on
  bool denyAccess = false;  ///< every call refused with AccessDenied
};

/// The fake org.bluez, owning its name on `bus` from construction until destruction.
class FakeBluez {
 public:
  explicit FakeBluez(const PrivateSystemBus& bus, FakeBluezOptions options = {});
  /// True once the fake owns org.bluez.
  bool ready() const { return ready_; }

  /// Sets the device's ServiceData ({128-bit uuid: hex}); a new device appears with it.
  bool advertise(const std::string& device, const std::map<std::string, std::string>& hexByUuid);
  bool setPowered(bool on);
  /// Waits until discovery was started; the discovery filter then in force.
  std::optional<json::Value> waitDiscovery();

 private:
  std::optional<json::Value> command(const json::Value& request);

  std::unique_ptr<Process> process_;
  bool ready_ = false;
};

/// The 128-bit text of a 16-bit service UUID given as four hex digits.
std::string serviceUuid(const std::string& shortUuid);

}  // namespace orv::test
