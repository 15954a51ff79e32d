// The packets a track sent lately, by sequence number, for retransmission on a generic
// NACK (RFC 4585 section 6.2.1). Fixed size: the oldest packet gives way to the newest,
// so memory stays flat however long a track runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/webrtc/rtp/rtp_packet.h"

namespace orv::webrtc::rtp {

class PacketHistory {
 public:
  /// Packets kept: about half a second of a 720p key frame at 1200 bytes a packet.
  static constexpr std::size_t kCapacity = 512;

  void store(const RtpPacket& packet);
  /// The packet sent with `sequence`, if it is still kept.
  const RtpPacket* find(std::uint16_t sequence) const;

 private:
  std::array<std::optional<RtpPacket>, kCapacity> slots_;
};

}  // namespace orv::webrtc::rtp
