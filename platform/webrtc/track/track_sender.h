// The RTP and RTCP chain of one sending track: samples pass the H.264 packetizer and
// the stream's stamping into the packet history and out; received RTCP (already routed
// by SSRC) passes the NACK responder, held to the resend budget, and the
// reception-report reader; a tick sends the sender report and CNAME once a second. The
// raw RTCP goes on to the connection's reader, which the connection feeds.
//
// The output is the seam to the transport (SRTP over the DTLS-SRTP keys, then ICE),
// which the peer connection supplies; it must outlive the sender, is called with the
// sender's lock held and must not call back into the sender.
// Thread-safe: samples, RTCP and ticks may come from different threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/dispatch/mutex.h"
#include "platform/webrtc/rtcp/nack_responder.h"
#include "platform/webrtc/rtcp/rtcp_packets.h"
#include "platform/webrtc/rtcp/sender_reports.h"
#include "platform/webrtc/rtp/packet_history.h"
#include "platform/webrtc/rtp/rtp_stream.h"

namespace orv::webrtc::track {

/// Where a sender's packets go: SRTP and SRTCP protection and the selected ICE pair.
class RtpOutput {
 public:
  virtual ~RtpOutput() = default;
  /// Sends one RTP packet; may protect its bytes in place (the buffer has the room).
  virtual void sendRtp(rtp::WirePacket& packet) = 0;
  virtual void sendRtcp(std::span<const std::uint8_t> compound) = 0;
};

struct TrackSenderConfig {
  rtp::StreamParameters stream;
  std::string cname;
  bool nack = false;  ///< the peer negotiated generic NACK: keep a history and resend
};

/// How the receiver hears the stream, from its last report block.
struct ReceptionStats {
  rtcp::ReportBlock block;
  std::optional<std::chrono::microseconds> roundTrip;
};

class TrackSender {
 public:
  TrackSender(TrackSenderConfig config, std::shared_ptr<rtp::TransportSequence> sequence,
              RtpOutput& output);

  /// Packetizes and sends one access unit lasting `duration`.
  void writeSample(std::span<const std::uint8_t> accessUnit, std::chrono::microseconds duration,
                   rtcp::SteadyTime now);
  /// The packets of one received compound that name this sender (RtcpRouter's sink),
  /// at `now`; `ntpNow` is the wall clock, for the round trip.
  void receiveRtcp(std::span<const std::uint8_t> packets, rtcp::SteadyTime now,
                   std::uint64_t ntpNow);
  /// Sends the sender report when it is due.
  void tick(rtcp::SteadyTime now, std::uint64_t ntpNow);

  std::optional<ReceptionStats> reception() const;
  std::uint32_t ssrc() const { return ssrc_; }

 private:
  void resend(const rtcp::Nack& nack, rtcp::SteadyTime now) REQUIRES(mu_);

  const std::uint32_t ssrc_;
  const bool nack_;
  RtpOutput& output_;
  mutable orv::Mutex mu_;
  rtp::RtpStream stream_ GUARDED_BY(mu_);
  rtp::PacketHistory history_ GUARDED_BY(mu_);
  rtcp::ResendBudget budget_ GUARDED_BY(mu_);
  rtcp::SenderReports reports_ GUARDED_BY(mu_);
  std::optional<ReceptionStats> reception_ GUARDED_BY(mu_);
};

}  // namespace orv::webrtc::track
