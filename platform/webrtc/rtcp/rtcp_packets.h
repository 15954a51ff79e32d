// Reading the RTCP packets a sender receives and writing the ones it sends: reception
// report blocks (RFC 3550 section 6.4), generic NACK (RFC 4585 section 6.2.1), the SSRCs
// a packet is about, and sender reports with a CNAME description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/webrtc/rtcp/rtcp_walker.h"

namespace orv::webrtc::rtcp {

/// One reception report block: how a receiver hears one of our SSRCs.
struct ReportBlock {
  std::uint32_t ssrc = 0;
  std::uint8_t fractionLost = 0;  ///< lost since the last report, in 1/256
  std::int32_t cumulativeLost = 0;
  std::uint32_t highestSequence = 0;             ///< extended highest sequence number received
  std::uint32_t jitter = 0;                      ///< in clock ticks
  std::uint32_t lastSenderReport = 0;            ///< middle 32 bits of the NTP time of our last SR
  std::uint32_t delaySinceLastSenderReport = 0;  ///< in 1/65536 seconds
  bool operator==(const ReportBlock&) const = default;
};

/// The report blocks of a sender or receiver report; empty for other packets or
/// when the blocks do not fit the packet.
std::vector<ReportBlock> reportBlocks(const RtcpPacketView& packet);

/// Most sequence numbers read from one NACK; more would only be resent in part anyway.
inline constexpr std::size_t kMaxNackSequences = 4096;

/// The lost sequence numbers a generic NACK names (at most kMaxNackSequences), and the SSRC it is
/// about.
struct Nack {
  std::uint32_t mediaSsrc = 0;
  std::vector<std::uint16_t> sequences;
};
std::optional<Nack> parseNack(const RtcpPacketView& packet);

/// The SSRCs of ours a packet is about: report blocks, the media source of feedback
/// (and the SSRCs of FIR entries). Descriptions and goodbyes are about the peer's own
/// SSRCs and name none of ours.
std::vector<std::uint32_t> destinationSsrcs(const RtcpPacketView& packet);

/// What a sender report says of the stream (RFC 3550 section 6.4.1).
struct SenderInfo {
  std::uint32_t ssrc = 0;
  std::uint64_t ntpTime = 0;  ///< 32.32 fixed point seconds since 1900
  std::uint32_t rtpTime = 0;
  std::uint32_t packetCount = 0;
  std::uint32_t octetCount = 0;
};

/// A compound of a sender report without report blocks and an SDES with the CNAME
/// (RFC 3550 section 6.1: every compound carries a CNAME).
std::vector<std::uint8_t> senderReportCompound(const SenderInfo& info, const std::string& cname);

}  // namespace orv::webrtc::rtcp
