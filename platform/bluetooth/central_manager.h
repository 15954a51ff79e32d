// The Bluetooth LE central as the scanner sees it: an adapter state, a scan request and
// delegate callbacks, shaped like Core Bluetooth's CBCentralManager so that a native
// backend would be a thin adapter. The BlueZ backend is bluez_central.h.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/bluetooth/uuid.h"

namespace orv::bluetooth {

/// CBManagerState by its numeric values; other values may arrive from a backend and
/// are passed through unchanged.
enum class ManagerState : int {
  unknown = 0,
  resetting = 1,
  unsupported = 2,
  unauthorized = 3,
  poweredOff = 4,
  poweredOn = 5,
};

/// Service data of one advertisement: one entry per service UUID, in the order the
/// backend delivered them.
struct ServiceDataEntry {
  Uuid uuid;
  std::vector<std::uint8_t> bytes;
};

/// The advertisement fields the scanner reads. `serviceData` is empty when the
/// advertisement carries none, or carries something that is not a map of UUIDs to bytes.
struct AdvertisementData {
  std::optional<std::vector<ServiceDataEntry>> serviceData;
};

/// Options of a scan request (CBCentralManagerScanOptionAllowDuplicatesKey).
struct ScanOptions {
  bool allowDuplicates = false;
};

/// The central manager: owned by whoever created it, for the life of the process.
class CentralManager {
 public:
  virtual ~CentralManager() = default;
  /// The adapter's current state.
  virtual ManagerState state() const = 0;
  /// Starts scanning for every peripheral (no service filter); meaningful when powered on.
  virtual void scanForPeripherals(const ScanOptions& options) = 0;
};

/// Receives the central's events, always on the thread that dispatches the central.
class CentralManagerDelegate {
 public:
  virtual ~CentralManagerDelegate() = default;
  /// The state changed; read it from `central.state()`.
  virtual void centralManagerDidUpdateState(CentralManager& central) = 0;
  /// An advertisement was received while scanning.
  virtual void centralManagerDidDiscover(CentralManager& central,
                                         const AdvertisementData& data) = 0;
};

/// What a single-threaded run loop waits on before it dispatches a central again.
struct PollRequest {
  int fd = -1;         ///< descriptor to poll; -1 for none
  short events = 0;    ///< poll(2) events for fd
  int timeoutMs = -1;  ///< poll(2) time-out: -1 none, 0 dispatch at once
};

/// The run-loop side of a central: poll what it asks for, then dispatch; delegate calls
/// happen only inside dispatch().
class CentralEventSource {
 public:
  virtual ~CentralEventSource() = default;
  virtual PollRequest pollRequest() const = 0;
  /// Handles everything that is pending without blocking on the descriptor.
  virtual void dispatch() = 0;
};

}  // namespace orv::bluetooth
