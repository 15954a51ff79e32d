// One outgoing RTP stream: its SSRC, payload type and sequence numbers, 90 kHz
// timestamps advanced by sample durations, and the header extensions negotiation
// settled (the section's mid; the transport-wide sequence number, stamped as each
// packet leaves so that a retransmission gets a fresh one). Packets are written once,
// header and payload, into the buffer they leave from.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/webrtc/rtp/h264_packetizer.h"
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

  /// Packetizes one H.264 access unit and hands each packet to `emit` (called with a
  /// WirePacket&) in order, stamped with the next sequence numbers and this sample's
  /// timestamp; the next sample's timestamp is `duration` later. The transport-wide
  /// number is written by stamp(). One packet buffer serves all: emit may protect a
  /// packet's bytes in place.
  template <class Emit>
  void packetize(std::span<const std::uint8_t> accessUnit, std::chrono::microseconds duration,
                 Emit&& emit) {
    payloads_.reset(accessUnit, kMaxRtpPacketSize - header_.size());
    WirePacket packet;
    for (std::size_t i = 0; i < payloads_.count(); ++i) {
      write(packet, i);
      emit(packet);
    }
    advance(duration);
  }
  /// Writes a fresh transport-wide number into a packet of this stream as it leaves.
  void stamp(WirePacket& packet);
  /// The size of every packet's header, extensions included.
  std::size_t headerSize() const { return header_.size(); }

  /// The timestamp the next sample will carry.
  std::uint32_t nextTimestamp() const { return timestamp_; }
  const StreamParameters& parameters() const { return p_; }

 private:
  // Writes payload `index` of the current access unit as the next packet.
  void write(WirePacket& packet, std::size_t index);
  // Moves the timestamp on by a sample's duration.
  void advance(std::chrono::microseconds duration);

  StreamParameters p_;
  std::shared_ptr<TransportSequence> transportSequence_;
  H264Payloads payloads_;  // the access unit being sent
  std::vector<std::uint8_t> header_;  // every packet's header, sequence and stamps aside
  std::size_t transportSequenceAt_ = 0;  // where its two bytes sit in the header; 0: none
  std::uint16_t sequence_;
  std::uint32_t timestamp_;
  std::uint64_t remainder_ = 0;  // clock ticks below one microsecond, carried over
};

}  // namespace orv::webrtc::rtp
