// Counting, reporting and the round trip back.
#include "platform/webrtc/rtcp/sender_reports.h"

namespace orv::webrtc::rtcp {

SenderReports::SenderReports(std::uint32_t ssrc, std::string cname, std::uint32_t clockRate)
    : ssrc_(ssrc), cname_(std::move(cname)), clockRate_(clockRate) {}

void SenderReports::onSent(std::size_t payloadBytes, std::uint32_t rtpTimestamp, SteadyTime now) {
  // RFC 3550: both counts wrap around modulo 2^32.
  ++packets_;
  octets_ += static_cast<std::uint32_t>(payloadBytes);
  lastTimestamp_ = rtpTimestamp;
  lastSentAt_ = now;
}

std::optional<std::vector<std::uint8_t>> SenderReports::due(SteadyTime now, std::uint64_t ntpNow) {
  if (!lastTimestamp_ || (lastReportAt_ && now - *lastReportAt_ < kInterval)) return std::nullopt;
  lastReportAt_ = now;
  // The RTP time that corresponds to now: the last sample's, moved on by the time since.
  const auto since = std::chrono::duration_cast<std::chrono::microseconds>(now - lastSentAt_);
  const auto ticks =
      static_cast<std::uint64_t>(std::max<std::int64_t>(since.count(), 0)) * clockRate_ / 1000000;
  return senderReportCompound(
      {ssrc_, ntpNow, *lastTimestamp_ + static_cast<std::uint32_t>(ticks), packets_, octets_},
      cname_);
}

std::optional<std::chrono::microseconds> roundTrip(const ReportBlock& block, std::uint64_t ntpNow) {
  if (block.lastSenderReport == 0) return std::nullopt;
  const auto arrival = static_cast<std::uint32_t>(ntpNow >> 16);  // middle 32 bits
  const std::uint32_t rtt = arrival - block.lastSenderReport - block.delaySinceLastSenderReport;
  // A "negative" round trip wraps to a huge one: the clocks or the figures are off.
  if (rtt > 0x7fffffff) return std::nullopt;
  return std::chrono::microseconds(static_cast<std::int64_t>(rtt) * 1000000 / 65536);
}

std::uint64_t ntpTime(std::chrono::system_clock::time_point now) {
  constexpr std::uint64_t kUnixToNtp = 2208988800ULL;  // seconds from 1900 to 1970
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch());
  const auto seconds = static_cast<std::uint64_t>(us.count() / 1000000) + kUnixToNtp;
  const auto fraction = (static_cast<std::uint64_t>(us.count() % 1000000) << 32) / 1000000;
  return seconds << 32 | fraction;
}

}  // namespace orv::webrtc::rtcp
