// Walking an RTCP compound packet (RFC 3550 section 6.1, RFC 5506 for reduced size):
// the packets it holds, each checked for version 2, a length inside the datagram and
// sound padding. Bounded by the datagram: one pass, no allocation per byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orv::webrtc::rtcp {

inline constexpr std::uint8_t kSenderReport = 200;
inline constexpr std::uint8_t kReceiverReport = 201;
inline constexpr std::uint8_t kSourceDescription = 202;
inline constexpr std::uint8_t kBye = 203;
inline constexpr std::uint8_t kTransportFeedback = 205;  ///< RTPFB: generic NACK is format 1
inline constexpr std::uint8_t kPayloadFeedback = 206;    ///< PSFB: PLI 1, FIR 4, REMB 15

/// One packet of a compound.
struct RtcpPacketView {
  std::uint8_t count = 0;  ///< the header's low five bits: report count or feedback format
  std::uint8_t type = 0;
  std::span<const std::uint8_t> bytes;  ///< the whole packet, header and padding included
  std::span<const std::uint8_t> body;   ///< after the four-byte header, without padding
};

/// The packets of a compound, or none when any of them is malformed: a version other
/// than 2, a length past the end, padding on a packet that is not the last or a padding
/// count of 0 or larger than the packet's body. An empty datagram is malformed too.
std::optional<std::vector<RtcpPacketView>> splitCompound(std::span<const std::uint8_t> datagram);

}  // namespace orv::webrtc::rtcp
