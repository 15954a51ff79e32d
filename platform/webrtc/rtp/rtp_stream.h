// One outgoing RTP stream: its SSRC, payload type and sequence numbers, 90 kHz
// timestamps advanced by sample durations, and the header extensions negotiation
// settled (the section's mid; the transport-wide sequence number, stamped as each
// packet leaves so that a retransmission gets a fresh one).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/webrtc/rtp/rtp_packet.h"

namespace orv::webrtc::rtp {

/// The transport-wide sequence counter (draft-holmer-rmcat-transport-wide-cc-extensions
/// section 2), shared by every stream of one transport. Thread-safe.
class TransportSequence {
 public:
  std::uint16_t next() { return static_cast<std::uint16_t>(next_.fetch_add(1)); }

 private:
  std::atomic<std::uint32_t> next_{1};
};

struct StreamParameters {
  std::uint32_t ssrc = 0;
  std::uint8_t payloadType = 0;
  std::uint32_t clockRate = 90000;
  std::uint16_t firstSequence = 0;   ///< random, RFC 3550 section 5.1
  std::uint32_t firstTimestamp = 0;  ///< random, likewise
  std::optional<int> midExtensionId;
  std::string mid;
  std::optional<int> transportWideCcId;
};

/// Not thread-safe: the track's sender serialises calls.
class RtpStream {
 public:
  RtpStream(StreamParameters parameters, std::shared_ptr<TransportSequence> transportSequence);

  /// The packets of one H.264 access unit, stamped with the next sequence numbers and
  /// this sample's timestamp; the next sample's timestamp is `duration` later.
  std::vector<RtpPacket> packetize(std::span<const std::uint8_t> accessUnit,
                                   std::chrono::microseconds duration);
  /// The bytes of a packet as it leaves now (a fresh transport-wide sequence number).
  std::vector<std::uint8_t> wire(const RtpPacket& packet);

  /// The timestamp the next sample will carry.
  std::uint32_t nextTimestamp() const { return timestamp_; }
  const StreamParameters& parameters() const { return p_; }

 private:
  StreamParameters p_;
  std::shared_ptr<TransportSequence> transportSequence_;
  std::uint16_t sequence_;
  std::uint32_t timestamp_;
  std::uint64_t remainder_ = 0;  // clock ticks below one microsecond, carried over
};

}  // namespace orv::webrtc::rtp
