// An RTP packet (RFC 3550 section 5.1) as this side sends it: the fixed header, header
// extensions in the one-byte or two-byte form (RFC 8285), and the payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orv::webrtc::rtp {

/// The largest RTP packet sent, header included: fits a 1280-byte IPv6 path with room
/// for UDP, SRTP's tag and a TURN channel header.
inline constexpr std::size_t kMaxRtpPacketSize = 1200;
/// Room after a packet for what SRTP appends in place (at least libsrtp's
/// SRTP_MAX_TRAILER_LEN: the tag and an MKI).
inline constexpr std::size_t kProtectionRoom = 144;

/// A packet as it leaves: its bytes at the front of a buffer that SRTP may grow in place.
struct WirePacket {
  std::array<std::uint8_t, kMaxRtpPacketSize + kProtectionRoom> buffer;  // not zeroed
  std::size_t size = 0;

  std::span<const std::uint8_t> bytes() const { return {buffer.data(), size}; }
  std::uint16_t sequence() const {
    return static_cast<std::uint16_t>(buffer[2] << 8 | buffer[3]);
  }
};

struct HeaderExtension {
  int id = 0;  ///< 1..14 fit the one-byte form, up to 255 the two-byte form
  std::vector<std::uint8_t> data;
  bool operator==(const HeaderExtension&) const = default;
};

struct RtpPacket {
  bool marker = false;
  std::uint8_t payloadType = 0;
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0;
  std::vector<HeaderExtension> extensions;
  std::vector<std::uint8_t> payload;
  bool operator==(const RtpPacket&) const = default;
};

/// The header's size once serialized (fixed header plus extension block).
std::size_t headerSize(const std::vector<HeaderExtension>& extensions);

/// The packet's bytes. Extensions use the one-byte form (0xBEDE) when every id is 1..14
/// and every value 1..16 bytes long, else the two-byte form (0x1000); the block is
/// padded with zeros to a multiple of four bytes.
std::vector<std::uint8_t> serialize(const RtpPacket& packet);

}  // namespace orv::webrtc::rtp
