// RTCP packet fields.
#include "platform/webrtc/rtcp/rtcp_packets.h"

#include <algorithm>

namespace orv::webrtc::rtcp {
namespace {

// Reads report blocks, NACKs and addressed SSRCs from single RTCP packets, and builds the sender
// report compound. The packet body starts after the 4-byte common header, so the sender's SSRC is
// at offset 0 and, in feedback, the media SSRC at 4. The read helpers check no bounds: callers
// compare the body size first. Numbers are big-endian throughout.
std::uint32_t read32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

std::uint16_t read16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

constexpr std::size_t kBlockSize = 24;

// Sender reports carry 24 bytes (SSRC and sender info) before their blocks, receiver
// reports 4 (SSRC).
std::size_t blocksOffset(const RtcpPacketView& p) {
  return p.type == kSenderReport ? 24 : 4;
}

}  // namespace

std::vector<ReportBlock> reportBlocks(const RtcpPacketView& p) {
  if (p.type != kSenderReport && p.type != kReceiverReport) return {};
  const std::size_t offset = blocksOffset(p);
  // A body too short for its count yields no blocks at all rather than the first few: a receiver
  // report with 2 blocks needs 4 + 2 * 24 = 52 bytes.
  if (p.body.size() < offset + p.count * kBlockSize) return {};
  std::vector<ReportBlock> blocks;
  for (std::size_t i = 0; i < p.count; ++i) {
    const std::size_t at = offset + i * kBlockSize;
    ReportBlock b;
    b.ssrc = read32(p.body, at);
    b.fractionLost = p.body[at + 4];
    // 24-bit signed cumulative loss.
    const std::uint32_t lost = read32(p.body, at + 4) & 0xffffff;
    // Extends the sign from bit 23: 0xffffff becomes 0xffffffff, which is -1.
    b.cumulativeLost = static_cast<std::int32_t>(lost & 0x800000 ? lost | 0xff000000 : lost);
    b.highestSequence = read32(p.body, at + 8);
    b.jitter = read32(p.body, at + 12);
    b.lastSenderReport = read32(p.body, at + 16);
    b.delaySinceLastSenderReport = read32(p.body, at + 20);
    blocks.push_back(b);
  }
  return blocks;
}

std::optional<Nack> parseNack(const RtcpPacketView& p) {
  // For transport feedback the count field holds the format, and 1 is the generic NACK. Twelve
  // bytes are two SSRCs and one entry.
  if (p.type != kTransportFeedback || p.count != 1 || p.body.size() < 12) return std::nullopt;
  Nack nack;
  nack.mediaSsrc = read32(p.body, 4);
  // Each FCI entry: a packet id and a bitmask of the 16 that follow it.
  for (std::size_t at = 8; at + 4 <= p.body.size() && nack.sequences.size() < kMaxNackSequences;
       at += 4) {
    const std::uint16_t id = read16(p.body, at);
    const std::uint16_t mask = read16(p.body, at + 2);
    nack.sequences.push_back(id);
    for (int bit = 0; bit < 16; ++bit) {
      if (nack.sequences.size() == kMaxNackSequences) break;
      // Bit 0 stands for id + 1: id 100 with mask 0x0005 names 100, 101 and 103. The cast wraps,
      // so 65535 is followed by 0.
      if (mask & (1u << bit)) nack.sequences.push_back(static_cast<std::uint16_t>(id + bit + 1));
    }
  }
  return nack;
}

std::vector<std::uint32_t> destinationSsrcs(const RtcpPacketView& p) {
  std::vector<std::uint32_t> ssrcs;
  if (p.type == kSenderReport || p.type == kReceiverReport) {
    for (const auto& b : reportBlocks(p)) ssrcs.push_back(b.ssrc);
  } else if ((p.type == kTransportFeedback || p.type == kPayloadFeedback) && p.body.size() >= 8) {
    ssrcs.push_back(read32(p.body, 4));
    if (p.type == kPayloadFeedback && p.count == 4) {
      // RFC 5104 section 4.3.1: FIR entries name their SSRC; the media source is 0.
      for (std::size_t at = 8; at + 8 <= p.body.size(); at += 8)
        ssrcs.push_back(read32(p.body, at));
    }
  }
  // Sorted first because unique drops only neighbouring duplicates.
  std::sort(ssrcs.begin(), ssrcs.end());
  ssrcs.erase(std::unique(ssrcs.begin(), ssrcs.end()), ssrcs.end());
  return ssrcs;
}

std::vector<std::uint8_t> senderReportCompound(const SenderInfo& info, const std::string& cname) {
  // Version 2 with no report blocks. The length counts 32-bit words less one: 28 bytes give 6.
  std::vector<std::uint8_t> out = {0x80, kSenderReport, 0, 6};
  put32(out, info.ssrc);
  put32(out, static_cast<std::uint32_t>(info.ntpTime >> 32));
  put32(out, static_cast<std::uint32_t>(info.ntpTime));
  put32(out, info.rtpTime);
  put32(out, info.packetCount);
  put32(out, info.octetCount);
  // SDES: one chunk (SSRC, CNAME item, end item), padded with zeros to 32 bits.
  const std::size_t name = std::min<std::size_t>(cname.size(), 255);
  // Counts SSRC, item header, name and at least one end byte, rounded up to a word: a 5-byte name
  // gives 12, a 6-byte name 16.
  const std::size_t chunk = (4 + 2 + name + 1 + 3) / 4 * 4;
  const std::size_t start = out.size();
  out.insert(out.end(), {0x81, kSourceDescription, 0, static_cast<std::uint8_t>(chunk / 4)});
  put32(out, info.ssrc);
  out.push_back(1);  // CNAME
  out.push_back(static_cast<std::uint8_t>(name));
  out.insert(out.end(), cname.begin(), cname.begin() + static_cast<std::ptrdiff_t>(name));
  // The zeros added here are both the end item and the padding.
  out.resize(start + 4 + chunk, 0);
  return out;
}

}  // namespace orv::webrtc::rtcp
