// BlueZ central: bus set-up, state evaluation, scanning and signal handling.
#include "platform/bluetooth/bluez_central.h"

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <map>

namespace orv::bluetooth {
namespace {

constexpr const char* kBluezName = "org.bluez";
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";

// A synchronous call blocks the only thread, standard input included: BlueZ answers
// well within this even while powering up.
constexpr std::chrono::seconds kCallTimeout{10};

using InterfaceMap = std::map<std::string, DbusProperties>;
using ManagedObjects = std::map<sdbus::ObjectPath, InterfaceMap>;

// Signals of the bus daemon come from its own name; the client-side match filter of
// sd-bus cannot resolve other well-known senders, so org.bluez's are checked by hand.
const char* const kNameOwnerMatch =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.bluez'";
const char* const kInterfacesAddedMatch =
    "type='signal',path='/',interface='org.freedesktop.DBus.ObjectManager',"
    "member='InterfacesAdded'";
const char* const kInterfacesRemovedMatch =
    "type='signal',path='/',interface='org.freedesktop.DBus.ObjectManager',"
    "member='InterfacesRemoved'";
const char* const kPropertiesMatch =
    "type='signal',path_namespace='/org/bluez',interface='org.freedesktop.DBus.Properties',"
    "member='PropertiesChanged'";

}  // namespace

BluezCentral::BluezCentral(CentralManagerDelegate& delegate) : delegate_(delegate) {
  try {
    bus_ = sdbus::createSystemBusConnection();
    matches_.push_back(
        bus_->addMatch(kNameOwnerMatch, [this](sdbus::Message& m) { onNameOwnerChanged(m); }));
    matches_.push_back(
        bus_->addMatch(kInterfacesAddedMatch, [this](sdbus::Message& m) { onInterfacesAdded(m); }));
    matches_.push_back(bus_->addMatch(kInterfacesRemovedMatch,
                                      [this](sdbus::Message& m) { onInterfacesRemoved(m); }));
    matches_.push_back(
        bus_->addMatch(kPropertiesMatch, [this](sdbus::Message& m) { onPropertiesChanged(m); }));
  } catch (const sdbus::Error&) {
    // No system bus: the first evaluation reports unsupported.
    dropConnection();
  }
}

BluezCentral::~BluezCentral() {
  dropConnection();
}

void BluezCentral::dropConnection() {
  matches_.clear();  // the match slots refer to the connection
  bus_.reset();
  owner_.clear();
  adapterPath_.clear();
}

PollRequest BluezCentral::pollRequest() const {
  if (evaluatePending_ || state_ != reported_) return {-1, 0, 0};
  if (!bus_) return {};
  // A synchronous call may have queued messages without leaving the descriptor
  // readable; the time-out is then zero.
  const auto data = bus_->getEventLoopPollData();
  return {data.fd, data.events, data.getPollTimeout()};
}

void BluezCentral::dispatch() {
  for (;;) {
    deliverState();
    if (evaluatePending_) {
      evaluatePending_ = false;
      evaluate();
      continue;
    }
    if (!processOne()) break;
  }
}

bool BluezCentral::processOne() {
  if (!bus_) return false;
  try {
    return bus_->processPendingRequest();
  } catch (const sdbus::Error&) {
    // The bus connection broke: nothing of Bluetooth can be reached any more.
    dropConnection();
    setState(ManagerState::unsupported);
    return true;
  }
}

void BluezCentral::setState(ManagerState state) {
  state_ = state;
  if (state != ManagerState::poweredOn) scanning_ = false;
}

void BluezCentral::deliverState() {
  // Each delivery may scan, and a refused scan changes the state again.
  while (state_ != reported_) {
    reported_ = state_;
    scanning_ = false;
    delegate_.centralManagerDidUpdateState(*this);
  }
}

void BluezCentral::evaluate() {
  adapterPath_.clear();
  power_ = {};
  if (!bus_) return setState(ManagerState::unsupported);
  ManagerState state = ManagerState::unsupported;
  try {
    auto bus = sdbus::createProxy(*bus_, kBusName, kBusPath);
    auto ownerCall = bus->createMethodCall(kBusName, "GetNameOwner");
    ownerCall << std::string(kBluezName);
    bus->callMethod(ownerCall, kCallTimeout) >> owner_;

    auto root = sdbus::createProxy(*bus_, kBluezName, "/");
    ManagedObjects objects;
    auto reply =
        root->callMethod(root->createMethodCall(kObjectManager, "GetManagedObjects"), kCallTimeout);
    reply >> objects;
    // Devices and their cached service data are deliberately left unread: only what
    // arrives from now on is a current advertisement.
    for (const auto& [path, interfaces] : objects) {
      if (auto it = interfaces.find(kAdapter); it != interfaces.end()) {
        adapterPath_ = path;
        applyAdapterProperties(it->second, power_);
        state = stateOfAdapter(power_);
        break;
      }
    }
  } catch (const sdbus::Error& e) {
    adapterPath_.clear();
    // No owner, no object manager, or no answer: Bluetooth cannot be used.
    state = stateOfError(e.getName()).value_or(ManagerState::unsupported);
  }
  setState(state);
}

void BluezCentral::scanForPeripherals(const ScanOptions& options) {
  if (!bus_ || adapterPath_.empty() || state_ != ManagerState::poweredOn) return;
  auto adapter = sdbus::createProxy(*bus_, kBluezName, adapterPath_);
  try {
    auto filter = adapter->createMethodCall(kAdapter, "SetDiscoveryFilter");
    filter << std::map<std::string, sdbus::Variant>{
        {"Transport", sdbus::Variant(std::string("le"))},
        {"DuplicateData", sdbus::Variant(options.allowDuplicates)}};
    adapter->callMethod(filter, kCallTimeout);
  } catch (const sdbus::Error& e) {
    // Without a filter BlueZ still discovers, only less eagerly; go on unless the
    // error says the adapter cannot be used.
    if (auto state = stateOfError(e.getName())) return setState(*state);
  }
  try {
    adapter->callMethod(adapter->createMethodCall(kAdapter, "StartDiscovery"), kCallTimeout);
  } catch (const sdbus::Error& e) {
    if (e.getName() != "org.bluez.Error.InProgress") {
      // Other failures leave the state to the signals that follow them.
      if (auto state = stateOfError(e.getName())) setState(*state);
      return;
    }
  }
  scanning_ = true;
}

void BluezCentral::onNameOwnerChanged(sdbus::Message& message) {
  if (message.getSender() != kBusName) return;
  try {
    std::string name, oldOwner, newOwner;
    message >> name >> oldOwner >> newOwner;
    if (name != kBluezName) return;
    if (newOwner.empty()) {
      if (oldOwner != owner_) return;  // a loss from before the last evaluation
      owner_.clear();
      adapterPath_.clear();
      setState(ManagerState::resetting);
    } else if (newOwner != owner_) {
      // BlueZ (re)started: the delegate first hears resetting, then the new state.
      owner_.clear();
      adapterPath_.clear();
      setState(ManagerState::resetting);
      evaluatePending_ = true;
    }
  } catch (const sdbus::Error&) {
    // A malformed signal is ignored.
  }
}

void BluezCentral::onInterfacesAdded(sdbus::Message& message) {
  if (owner_.empty() || message.getSender() != owner_) return;
  try {
    sdbus::ObjectPath path;
    InterfaceMap interfaces;
    message >> path >> interfaces;
    if (!isDeviceOfAdapter(path)) return;
    auto device = interfaces.find(kDevice);
    if (device == interfaces.end()) return;
    if (auto data = device->second.find("ServiceData"); data != device->second.end()) {
      discovered(data->second);
    }
  } catch (const sdbus::Error&) {
  }
}

void BluezCentral::onInterfacesRemoved(sdbus::Message& message) {
  if (owner_.empty() || message.getSender() != owner_) return;
  try {
    sdbus::ObjectPath path;
    std::vector<std::string> interfaces;
    message >> path >> interfaces;
    if (adapterPath_.empty() || path != adapterPath_) return;
    for (const auto& name : interfaces) {
      if (name != kAdapter) continue;
      // The radio went away: look again for an adapter, after the delegate heard
      // resetting so that a replacement adapter is scanned afresh.
      adapterPath_.clear();
      setState(ManagerState::resetting);
      evaluatePending_ = true;
    }
  } catch (const sdbus::Error&) {
  }
}

void BluezCentral::onPropertiesChanged(sdbus::Message& message) {
  if (owner_.empty() || message.getSender() != owner_) return;
  try {
    std::string interface;
    DbusProperties changed;
    std::vector<std::string> invalidated;
    message >> interface >> changed >> invalidated;
    const std::string path = message.getPath();
    if (interface == kAdapter && !adapterPath_.empty() && path == adapterPath_) {
      for (const auto& name : invalidated) {
        if (name == "PowerState") power_.powerState.reset();
      }
      applyAdapterProperties(changed, power_);
      setState(stateOfAdapter(power_));
    } else if (interface == kDevice && isDeviceOfAdapter(path)) {
      if (auto data = changed.find("ServiceData"); data != changed.end()) {
        discovered(data->second);
      }
    }
  } catch (const sdbus::Error&) {
  }
}

bool BluezCentral::isDeviceOfAdapter(const std::string& path) const {
  return !adapterPath_.empty() && path.size() > adapterPath_.size() + 1 &&
         path.compare(0, adapterPath_.size(), adapterPath_) == 0 &&
         path[adapterPath_.size()] == '/';
}

void BluezCentral::discovered(const sdbus::Variant& serviceData) {
  // Only while the delegate's scan is running and no state change awaits delivery.
  if (!scanning_ || state_ != ManagerState::poweredOn || reported_ != state_) return;
  delegate_.centralManagerDidDiscover(*this, AdvertisementData{serviceDataOf(serviceData)});
}

}  // namespace orv::bluetooth
