// The packets a track sent lately, by sequence number, for retransmission on a generic
// NACK (RFC 4585 section 6.2.1). Fixed size: the oldest packet gives way to the newest,
// and each slot keeps its buffer, so memory stays flat however long a track runs and
// storing a packet allocates nothing once the slots have been used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orv::webrtc::rtp {

class PacketHistory {
 public:
  /// Packets kept: about half a second of a 720p key frame at 1200 bytes a packet.
  static constexpr std::size_t kCapacity = 512;

  /// Keeps the bytes of the packet sent with `sequence`.
  void store(std::uint16_t sequence, std::span<const std::uint8_t> bytes);
  /// The bytes sent with `sequence`, if they are still kept (valid until the next store).
  std::optional<std::span<const std::uint8_t>> find(std::uint16_t sequence) const;

 private:
  struct Slot {
    bool used = false;
    std::uint16_t sequence = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::array<Slot, kCapacity> slots_;
};

}  // namespace orv::webrtc::rtp
