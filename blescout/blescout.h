// The scanner: turns the central's state updates and advertisements into the program's
// output lines "READY", "ERROR:state=<n>" and "EID:<hex>".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "blescout/seen_set.h"
#include "platform/bluetooth/central_manager.h"

namespace blescout {

/// Shortest service data reported, in bytes.
inline constexpr std::size_t kMinServiceDataBytes = 20;
/// Exit status after standard input ended or failed.
inline constexpr int kExitInputEnded = 0;
/// Exit status after an "ERROR:state=" line.
inline constexpr int kExitBluetoothUnusable = 1;

/// Receives one output line, without its line end.
using LineSink = std::function<void(const std::string&)>;

/// The central's delegate. Single-threaded: every call comes from the run loop.
class Blescout final : public orv::bluetooth::CentralManagerDelegate {
 public:
  explicit Blescout(LineSink out, std::size_t seenCapacity = kSeenCapacity);

  /// Powered on: "READY" and a scan with duplicates; unsupported, unauthorized or
  /// powered off: "ERROR:state=<n>" and the end; other states: nothing.
  void centralManagerDidUpdateState(orv::bluetooth::CentralManager& central) override;
  /// One "EID:" line per new value of at least kMinServiceDataBytes bytes under a
  /// watched UUID, in the watched UUIDs' order.
  void centralManagerDidDiscover(orv::bluetooth::CentralManager& central,
                                 const orv::bluetooth::AdvertisementData& data) override;

  /// The status to exit with once the scanner has ended; nullopt while it runs.
  std::optional<int> exitStatus() const { return exitStatus_; }

 private:
  LineSink out_;
  SeenSet seen_;
  /// FFF9 (FIDO hybrid transport), FDE2, FDDE: also the order of reporting.
  std::array<orv::bluetooth::Uuid, 3> targetUuids_;
  std::optional<int> exitStatus_;
};

}  // namespace blescout
