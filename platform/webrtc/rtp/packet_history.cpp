// A ring of sent packets indexed by sequence number.
#include "platform/webrtc/rtp/packet_history.h"

namespace orv::webrtc::rtp {

void PacketHistory::store(const RtpPacket& packet) {
  slots_[packet.sequence % kCapacity] = packet;
}

const RtpPacket* PacketHistory::find(std::uint16_t sequence) const {
  const auto& slot = slots_[sequence % kCapacity];
  return slot && slot->sequence == sequence ? &*slot : nullptr;
}

}  // namespace orv::webrtc::rtp
