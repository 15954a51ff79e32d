// The NACK responder: what a generic NACK asks for again, found in the sender's history,
// and the budget that holds resends to what the track itself sends. Retransmission
// resends the packet itself (no RTX stream is negotiated).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/webrtc/rtcp/rtcp_packets.h"
#include "platform/webrtc/rtp/packet_history.h"

namespace orv::webrtc::rtcp {

using SteadyTime = std::chrono::steady_clock::time_point;

/// Most packets resent for one NACK: a hostile NACK naming every sequence number
/// costs no more than this.
inline constexpr std::size_t kMaxResendsPerNack = 256;

/// The kept packets a NACK names, as their sequence numbers, each once, in the NACK's
/// order, at most kMaxResendsPerNack.
std::vector<std::uint16_t> packetsToResend(const Nack& nack, const rtp::PacketHistory& history);

/// Holds one track's resends to what the track sends: within any second the bytes
/// resent never exceed the bytes sent in that second, and one sequence number is resent
/// at most once per round trip (a NACK repeated before the resend could have arrived
/// asks for nothing new). A viewer that NACKs everything gets no more than the stream
/// again. Not thread-safe: the track's sender serialises calls.
class ResendBudget {
 public:
  /// The round trip assumed until reports give one.
  static constexpr std::chrono::milliseconds kDefaultRoundTrip{100};
  /// The shortest spacing of two resends of one packet, however short the round trip.
  static constexpr std::chrono::milliseconds kMinSpacing{10};

  /// Counts `bytes` of new packets sent at `now`.
  void onSent(SteadyTime now, std::size_t bytes);
  /// Whether the packet `sequence` (`bytes` long) may be resent at `now`; counts it
  /// when it may. `roundTrip` is the last one measured, if any.
  bool take(std::uint16_t sequence, std::size_t bytes, SteadyTime now,
            std::optional<std::chrono::microseconds> roundTrip);

 private:
  // Bytes per tenth of a second over the last second.
  class Window {
   public:
    void add(SteadyTime now, std::size_t bytes);
    std::size_t total(SteadyTime now);

   private:
    void advance(SteadyTime now);
    std::array<std::size_t, 10> tenths_{};
    std::int64_t current_ = -1;  // the tenth of a second tenths_ ends with
  };
  struct Resent {
    bool used = false;
    std::uint16_t sequence = 0;
    SteadyTime at;
  };

  Window sent_;
  Window resent_;
  std::array<Resent, rtp::PacketHistory::kCapacity> last_;  // by sequence, like the history
};

}  // namespace orv::webrtc::rtcp
