// RTP serialization.
#include "platform/webrtc/rtp/rtp_packet.h"

namespace orv::webrtc::rtp {
namespace {

// Builds an RTP packet as one byte vector: twelve fixed bytes, an optional extension block, then
// the payload. One test picks the extension form for the whole block, and the size calculation and
// the writer both use it, so the computed size matches the bytes written.
bool oneByteForm(const std::vector<HeaderExtension>& extensions) {
  for (const auto& e : extensions) {
    if (e.id < 1 || e.id > 14 || e.data.empty() || e.data.size() > 16) return false;
  }
  return true;
}

std::size_t extensionBlockSize(const std::vector<HeaderExtension>& extensions) {
  if (extensions.empty()) return 0;
  const std::size_t perElement = oneByteForm(extensions) ? 1 : 2;
  std::size_t bytes = 0;
  for (const auto& e : extensions) bytes += perElement + e.data.size();
  // Four bytes of block header plus the elements rounded up to whole words: one-byte elements
  // holding 1 and 2 data bytes take 2 + 3 = 5, so the block is 4 + 8 = 12.
  return 4 + (bytes + 3) / 4 * 4;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xffff);
}

}  // namespace

std::size_t headerSize(const std::vector<HeaderExtension>& extensions) {
  return 12 + extensionBlockSize(extensions);
}

std::vector<std::uint8_t> serialize(const RtpPacket& p) {
  std::vector<std::uint8_t> out;
  out.reserve(headerSize(p.extensions) + p.payload.size());
  const bool hasExtensions = !p.extensions.empty();
  // The top two bits hold RTP version 2; 0x10 is the flag that an extension block follows.
  out.push_back(static_cast<std::uint8_t>(0x80 | (hasExtensions ? 0x10 : 0)));
  out.push_back(static_cast<std::uint8_t>((p.marker ? 0x80 : 0) | (p.payloadType & 0x7f)));
  put16(out, p.sequence);
  put32(out, p.timestamp);
  put32(out, p.ssrc);
  if (hasExtensions) {
    const bool oneByte = oneByteForm(p.extensions);
    const std::size_t block = extensionBlockSize(p.extensions);
    put16(out, oneByte ? 0xBEDE : 0x1000);
    // The length counts 32-bit words after the block's own four-byte header, so a 12-byte block
    // writes 2.
    put16(out, static_cast<std::uint32_t>((block - 4) / 4));
    const std::size_t start = out.size();
    for (const auto& e : p.extensions) {
      if (oneByte) {
        // RFC 8285 section 4.2: the length field holds the byte count minus one.
        out.push_back(static_cast<std::uint8_t>((e.id << 4) | (e.data.size() - 1)));
      } else {
        out.push_back(static_cast<std::uint8_t>(e.id));
        out.push_back(static_cast<std::uint8_t>(e.data.size()));
      }
      out.insert(out.end(), e.data.begin(), e.data.end());
    }
    out.resize(start + block - 4, 0);
  }
  out.insert(out.end(), p.payload.begin(), p.payload.end());
  return out;
}

}  // namespace orv::webrtc::rtp
