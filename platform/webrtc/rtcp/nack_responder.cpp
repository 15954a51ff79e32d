// Looking up what a NACK names.
#include "platform/webrtc/rtcp/nack_responder.h"

#include <algorithm>

namespace orv::webrtc::rtcp {

std::vector<const rtp::RtpPacket*> packetsToResend(const Nack& nack,
                                                   const rtp::PacketHistory& history) {
  std::vector<const rtp::RtpPacket*> packets;
  for (const auto sequence : nack.sequences) {
    if (packets.size() == kMaxResendsPerNack) break;
    const rtp::RtpPacket* p = history.find(sequence);
    if (p && p->ssrc == nack.mediaSsrc &&
        std::find(packets.begin(), packets.end(), p) == packets.end()) {
      packets.push_back(p);
    }
  }
  return packets;
}

}  // namespace orv::webrtc::rtcp
