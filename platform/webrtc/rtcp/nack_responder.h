// The NACK responder: the packets a generic NACK asks for again, found in the sender's
// history. Retransmission resends the packet itself (no RTX stream is negotiated).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/webrtc/rtcp/rtcp_packets.h"
#include "platform/webrtc/rtp/packet_history.h"

namespace orv::webrtc::rtcp {

/// Most packets resent for one NACK: a hostile NACK naming every sequence number
/// costs no more than this.
inline constexpr std::size_t kMaxResendsPerNack = 256;

/// The kept packets a NACK names, each once, in the NACK's order, at most
/// kMaxResendsPerNack.
std::vector<const rtp::RtpPacket*> packetsToResend(const Nack& nack,
                                                   const rtp::PacketHistory& history);

}  // namespace orv::webrtc::rtcp
