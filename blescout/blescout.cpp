// The scanner's handling of state updates and advertisements.
#include "blescout/blescout.h"

#include "base/text/hex.h"

namespace blescout {
namespace {

using orv::bluetooth::ManagerState;
using orv::bluetooth::Uuid;

}  // namespace

Blescout::Blescout(LineSink out, std::size_t seenCapacity)
    : out_(std::move(out)),
      seen_(seenCapacity),
      targetUuids_{*Uuid::parse("FFF9"), *Uuid::parse("FDE2"), *Uuid::parse("FDDE")} {}

void Blescout::centralManagerDidUpdateState(orv::bluetooth::CentralManager& central) {
  if (exitStatus_) return;
  switch (central.state()) {
    case ManagerState::unsupported:
    case ManagerState::unauthorized:
    case ManagerState::poweredOff:
      out_("ERROR:state=" + std::to_string(static_cast<int>(central.state())));
      exitStatus_ = kExitBluetoothUnusable;
      return;
    case ManagerState::poweredOn:
      out_("READY");
      central.scanForPeripherals({.allowDuplicates = true});
      return;
    default:
      // Unknown and resetting settle with a later update; other values mean nothing here.
      return;
  }
}

void Blescout::centralManagerDidDiscover(orv::bluetooth::CentralManager&,
                                         const orv::bluetooth::AdvertisementData& data) {
  if (exitStatus_ || !data.serviceData) return;
  for (const Uuid& target : targetUuids_) {
    for (const auto& entry : *data.serviceData) {
      if (entry.uuid != target) continue;
      if (entry.bytes.size() < kMinServiceDataBytes) break;
      const std::string hex = orv::text::hexText(entry.bytes);
      if (seen_.insert(hex)) out_("EID:" + hex);
      break;
    }
  }
}

}  // namespace blescout
