// A ring of sent packets indexed by sequence number.
#include "platform/webrtc/rtp/packet_history.h"

namespace orv::webrtc::rtp {

// Stores each packet in the slot its number selects modulo the capacity, so 5 and 517 share one;
// find compares the full number and so reports an overwritten packet as absent.
void PacketHistory::store(std::uint16_t sequence, std::span<const std::uint8_t> bytes) {
  Slot& slot = slots_[sequence % kCapacity];
  slot.used = true;
  slot.sequence = sequence;
  slot.bytes.assign(bytes.begin(), bytes.end());
}

std::optional<std::span<const std::uint8_t>> PacketHistory::find(std::uint16_t sequence) const {
  const Slot& slot = slots_[sequence % kCapacity];
  if (!slot.used || slot.sequence != sequence) return std::nullopt;
  return std::span<const std::uint8_t>(slot.bytes);
}

}  // namespace orv::webrtc::rtp
