// Sender reports for one outgoing stream: packet and octet counts, a sender report with
// the stream's CNAME once a second while it sends (RFC 3550 sections 6.2 and 6.4.1), and
// the round-trip time a receiver's report block gives back (section 6.4.1, "LSR" and
// "DLSR").
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/webrtc/rtcp/rtcp_packets.h"

namespace orv::webrtc::rtcp {

using SteadyTime = std::chrono::steady_clock::time_point;

/// Not thread-safe: the track's sender serialises calls.
class SenderReports {
 public:
  static constexpr std::chrono::seconds kInterval{1};

  SenderReports(std::uint32_t ssrc, std::string cname, std::uint32_t clockRate);

  /// Counts one RTP packet sent with `payloadBytes` of payload, of the sample stamped
  /// `rtpTimestamp`, at `now`.
  void onSent(std::size_t payloadBytes, std::uint32_t rtpTimestamp, SteadyTime now);
  /// The SR and SDES compound when a second has passed since the last one and at least
  /// one packet was sent; `ntpNow` is the wall clock as NTP 32.32 fixed point.
  std::optional<std::vector<std::uint8_t>> due(SteadyTime now, std::uint64_t ntpNow);

 private:
  std::uint32_t ssrc_;
  std::string cname_;
  std::uint32_t clockRate_;
  std::uint32_t packets_ = 0;
  std::uint32_t octets_ = 0;
  std::optional<std::uint32_t> lastTimestamp_;
  SteadyTime lastSentAt_{};
  std::optional<SteadyTime> lastReportAt_;
};

/// The round trip a report block tells, with the wall clock now: its arrival time less
/// the time of our report it echoes (LSR) and the receiver's delay (DLSR). None when the
/// receiver has had no report of ours yet (LSR 0) or the figures do not add up.
std::optional<std::chrono::microseconds> roundTrip(const ReportBlock& block, std::uint64_t ntpNow);

/// The wall clock as NTP 32.32 fixed point (seconds since 1900).
std::uint64_t ntpTime(std::chrono::system_clock::time_point now);

}  // namespace orv::webrtc::rtcp
