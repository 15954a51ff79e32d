// The per-track chain.
#include "platform/webrtc/track/track_sender.h"

#include "platform/webrtc/rtcp/nack_responder.h"

namespace orv::webrtc::track {

TrackSender::TrackSender(TrackSenderConfig config, std::shared_ptr<rtp::TransportSequence> sequence,
                         RtpOutput& output)
    : ssrc_(config.stream.ssrc),
      nack_(config.nack),
      output_(output),
      stream_(config.stream, std::move(sequence)),
      reports_(config.stream.ssrc, config.cname, config.stream.clockRate) {}

void TrackSender::writeSample(std::span<const std::uint8_t> accessUnit,
                              std::chrono::microseconds duration, rtcp::SteadyTime now) {
  std::lock_guard lock(mu_);
  for (const auto& packet : stream_.packetize(accessUnit, duration)) {
    output_.sendRtp(stream_.wire(packet));
    reports_.onSent(packet.payload.size(), packet.timestamp, now);
    if (nack_) history_.store(packet);
  }
}

void TrackSender::receiveRtcp(std::span<const std::uint8_t> packets, std::uint64_t ntpNow) {
  const auto views = rtcp::splitCompound(packets);
  if (!views) return;
  {
    std::lock_guard lock(mu_);
    for (const auto& p : *views) {
      for (const auto& block : rtcp::reportBlocks(p)) {
        if (block.ssrc == ssrc_) reception_ = ReceptionStats{block, rtcp::roundTrip(block, ntpNow)};
      }
      const auto nack = nack_ ? rtcp::parseNack(p) : std::nullopt;
      if (nack && nack->mediaSsrc == ssrc_) {
        for (const auto* packet : rtcp::packetsToResend(*nack, history_)) {
          output_.sendRtp(stream_.wire(*packet));
        }
      }
    }
  }
}

void TrackSender::tick(rtcp::SteadyTime now, std::uint64_t ntpNow) {
  std::lock_guard lock(mu_);
  if (const auto report = reports_.due(now, ntpNow)) output_.sendRtcp(*report);
}

std::optional<ReceptionStats> TrackSender::reception() const {
  std::lock_guard lock(mu_);
  return reception_;
}

}  // namespace orv::webrtc::track
