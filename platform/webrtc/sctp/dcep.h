// The data channel establishment protocol (RFC 8832): the DATA_CHANNEL_OPEN a side sends
// on a new stream and the DATA_CHANNEL_ACK the other answers with, and the payload
// protocol identifiers of WebRTC's SCTP messages (RFC 8831 section 8).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv::webrtc::sctp {

enum Ppid : std::uint32_t {
  kPpidDcep = 50,
  kPpidString = 51,
  kPpidBinary = 53,
  kPpidStringEmpty = 56,
  kPpidBinaryEmpty = 57,
};

/// DATA_CHANNEL_OPEN as it matters here: a reliable ordered channel has type 0x00.
struct DcepOpen {
  std::uint8_t channelType = 0x00;
  std::uint16_t priority = 0;
  std::uint32_t reliability = 0;
  std::string label;
  std::string protocol;
};

std::vector<std::uint8_t> encodeOpen(const DcepOpen& open);
std::vector<std::uint8_t> encodeAck();

/// A DCEP message read: an OPEN, an ACK, or nothing when malformed or unknown.
struct DcepMessage {
  enum class Kind { Open, Ack } kind = Kind::Ack;
  DcepOpen open;
};
std::optional<DcepMessage> decodeDcep(std::span<const std::uint8_t> bytes);

}  // namespace orv::webrtc::sctp
