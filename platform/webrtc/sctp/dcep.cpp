// DCEP message layout (RFC 8832 sections 5.1 and 5.2), big-endian.
#include "platform/webrtc/sctp/dcep.h"

namespace orv::webrtc::sctp {
namespace {

// Turns data channel control messages into bytes and back. encodeOpen writes a twelve-byte header,
// then the label and the protocol with no terminators; decodeDcep reads the same offsets and
// returns nothing for input that does not fit them.
constexpr std::uint8_t kOpen = 0x03;
constexpr std::uint8_t kAck = 0x02;
constexpr std::size_t kOpenHeader = 12;

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// Does not check bounds: the caller must know that at + 1 lies inside the span.
std::uint16_t get16(std::span<const std::uint8_t> in, std::size_t at) {
  return static_cast<std::uint16_t>((in[at] << 8) | in[at + 1]);
}

}  // namespace

std::vector<std::uint8_t> encodeOpen(const DcepOpen& open) {
  std::vector<std::uint8_t> out = {kOpen, open.channelType};
  put16(out, open.priority);
  put16(out, static_cast<std::uint16_t>(open.reliability >> 16));
  put16(out, static_cast<std::uint16_t>(open.reliability));
  put16(out, static_cast<std::uint16_t>(open.label.size()));
  put16(out, static_cast<std::uint16_t>(open.protocol.size()));
  out.insert(out.end(), open.label.begin(), open.label.end());
  out.insert(out.end(), open.protocol.begin(), open.protocol.end());
  return out;
}

std::vector<std::uint8_t> encodeAck() { return {kAck}; }

std::optional<DcepMessage> decodeDcep(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  if (bytes[0] == kAck) return DcepMessage{DcepMessage::Kind::Ack, {}};
  // The size is checked before the header fields are read, since the last of them, the protocol
  // length, sits in bytes 10 and 11.
  if (bytes[0] != kOpen || bytes.size() < kOpenHeader) return std::nullopt;
  std::size_t labelLength = get16(bytes, 8);
  std::size_t protocolLength = get16(bytes, 10);
  // Lengths of 4 and 1 require exactly 12 + 4 + 1 = 17 bytes, which keeps both text reads below
  // inside the span.
  if (bytes.size() != kOpenHeader + labelLength + protocolLength) return std::nullopt;
  DcepMessage message{DcepMessage::Kind::Open, {}};
  message.open.channelType = bytes[1];
  message.open.priority = get16(bytes, 2);
  // The high half is widened to 32 bits before the shift: 0x0001 and 0x0002 give 0x00010002.
  message.open.reliability = (std::uint32_t{get16(bytes, 4)} << 16) | get16(bytes, 6);
  auto text = [&](std::size_t at, std::size_t length) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
  };
  message.open.label = text(kOpenHeader, labelLength);
  message.open.protocol = text(kOpenHeader + labelLength, protocolLength);
  return message;
}

}  // namespace orv::webrtc::sctp
