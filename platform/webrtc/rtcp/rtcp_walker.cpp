// The compound walk.
#include "platform/webrtc/rtcp/rtcp_walker.h"

namespace orv::webrtc::rtcp {

std::optional<std::vector<RtcpPacketView>> splitCompound(std::span<const std::uint8_t> d) {
  std::vector<RtcpPacketView> packets;
  std::size_t at = 0;
  if (d.size() < 4) return std::nullopt;
  while (at < d.size()) {
    if (d.size() - at < 4) return std::nullopt;
    const std::uint8_t first = d[at];
    if ((first >> 6) != 2) return std::nullopt;
    const std::size_t length = (static_cast<std::size_t>(d[at + 2]) << 8 | d[at + 3]) * 4 + 4;
    if (length > d.size() - at) return std::nullopt;
    RtcpPacketView p;
    p.count = first & 0x1f;
    p.type = d[at + 1];
    p.bytes = d.subspan(at, length);
    p.body = p.bytes.subspan(4);
    if (first & 0x20) {
      // RFC 3550 section 6.4.1: only the last packet of a compound may be padded, and
      // the last octet counts the padding, itself included.
      const std::size_t padding = p.bytes.back();
      if (at + length != d.size() || padding == 0 || padding > p.body.size()) return std::nullopt;
      p.body = p.body.first(p.body.size() - padding);
    }
    packets.push_back(p);
    at += length;
  }
  return packets;
}

}  // namespace orv::webrtc::rtcp
