// The central manager over BlueZ on the system D-Bus (sdbus-c++), driven by the caller's
// single-threaded run loop.
//
// The first adapter of org.bluez's object manager is the radio. Its state follows the
// bus: no org.bluez owner, no adapter or no system bus -> unsupported; a call refused
// for lack of rights -> unauthorized; Powered false or rfkill-blocked -> powered off;
// Powered true -> powered on; a switching adapter or a lost org.bluez owner ->
// resetting (a new owner is read afresh). Scanning sets an LE discovery filter and
// starts discovery. Advertisements are the ServiceData of devices added under the
// adapter and of their property changes; what BlueZ had cached before (or at a
// restart) is stale and never reported. Signals are taken only from org.bluez's
// current owner, since any client may emit signals on the system bus.
//
// Lifetime: the delegate must outlive this object; delegate calls happen only inside
// dispatch(), never from the constructor.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/bluetooth/bluez_state.h"
#include "platform/bluetooth/bluez_values.h"
#include "platform/bluetooth/central_manager.h"

namespace orv::bluetooth {

class BluezCentral final : public CentralManager, public CentralEventSource {
 public:
  /// Connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS is honoured); the first
  /// dispatch() reports the state found.
  explicit BluezCentral(CentralManagerDelegate& delegate);
  ~BluezCentral() override;
  BluezCentral(const BluezCentral&) = delete;
  BluezCentral& operator=(const BluezCentral&) = delete;

  ManagerState state() const override { return state_; }
  void scanForPeripherals(const ScanOptions& options) override;

  PollRequest pollRequest() const override;
  void dispatch() override;

 private:
  void evaluate();
  void setState(ManagerState state);
  void deliverState();
  bool processOne();
  void dropConnection();
  void onNameOwnerChanged(sdbus::Message& message);
  void onInterfacesAdded(sdbus::Message& message);
  void onInterfacesRemoved(sdbus::Message& message);
  void onPropertiesChanged(sdbus::Message& message);
  void discovered(const sdbus::Variant& serviceData);
  bool isDeviceOfAdapter(const std::string& path) const;

  CentralManagerDelegate& delegate_;
  std::unique_ptr<sdbus::IConnection> bus_;
  std::vector<sdbus::Slot> matches_;
  std::string owner_;        ///< unique bus name of org.bluez's owner; empty when none
  std::string adapterPath_;  ///< the radio's object path; empty when none
  AdapterPower power_;
  ManagerState state_ = ManagerState::unknown;
  ManagerState reported_ = ManagerState::unknown;  ///< the state the delegate last heard
  bool evaluatePending_ = true;
  bool scanning_ = false;
};

}  // namespace orv::bluetooth
