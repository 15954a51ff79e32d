// The per-track chain.
#include "platform/webrtc/track/track_sender.h"

#include <algorithm>
#include <cstring>

namespace orv::webrtc::track {

// Sends one stream's samples and reacts to the RTCP that comes back about it. Each packet written
// also feeds the history, the resend budget and the report counters, which NACK handling and ticks
// later draw on. Writing, receiving and ticking hold the same lock through their output calls, so
// a resend cannot fall between the packets of one access unit.
TrackSender::TrackSender(TrackSenderConfig config, std::shared_ptr<rtp::TransportSequence> sequence,
                         RtpOutput& output)
    : ssrc_(config.stream.ssrc),
      nack_(config.nack),
      output_(output),
      stream_(config.stream, std::move(sequence)),
      reports_(config.stream.ssrc, config.cname, config.stream.clockRate) {}

void TrackSender::writeSample(std::span<const std::uint8_t> accessUnit,
                              std::chrono::microseconds duration, rtcp::SteadyTime now) {
  orv::MutexLock lock(mu_);
  const std::uint32_t timestamp = stream_.nextTimestamp();
  const std::size_t header = stream_.headerSize();
  stream_.packetize(accessUnit, duration, [&](rtp::WirePacket& packet) {
    mu_.assertHeld();  // packetize runs it here, under the lock
    stream_.stamp(packet);
    if (nack_) {
      // Stored before sendRtp, which may protect the bytes in place; a resend needs the
      // unprotected packet.
      history_.store(packet.sequence(), packet.bytes());
      budget_.onSent(now, packet.size);
    }
    reports_.onSent(packet.size - header, timestamp, now);
    output_.sendRtp(packet);
  });
}

void TrackSender::receiveRtcp(std::span<const std::uint8_t> packets, rtcp::SteadyTime now,
                              std::uint64_t ntpNow) {
  const auto views = rtcp::splitCompound(packets);
  if (!views) return;
  orv::MutexLock lock(mu_);
  for (const auto& p : *views) {
    // Report blocks are read even without NACK support, and before any resend, so a round trip
    // reported earlier in the same compound already applies.
    for (const auto& block : rtcp::reportBlocks(p)) {
      if (block.ssrc == ssrc_) reception_ = ReceptionStats{block, rtcp::roundTrip(block, ntpNow)};
    }
    if (!nack_) continue;
    const auto nack = rtcp::parseNack(p);
    if (nack && nack->mediaSsrc == ssrc_) resend(*nack, now);
  }
}

void TrackSender::resend(const rtcp::Nack& nack, rtcp::SteadyTime now) {
  const auto roundTrip = reception_ ? reception_->roundTrip : std::nullopt;
  rtp::WirePacket packet;
  for (const auto sequence : rtcp::packetsToResend(nack, history_)) {
    const auto kept = history_.find(sequence);
    // A refusal skips just this packet. With no report yet, a repeat NACK 50 ms after a resend
    // falls within the assumed 100 ms round trip and sends nothing.
    if (!budget_.take(sequence, kept->size(), now, roundTrip)) continue;
    // Work on a copy, since stamping and sending may alter the bytes and the history entry may be
    // wanted again.
    std::memcpy(packet.buffer.data(), kept->data(), kept->size());
    packet.size = kept->size();
    stream_.stamp(packet);  // a fresh transport-wide number for the resend
    output_.sendRtp(packet);
  }
}

void TrackSender::tick(rtcp::SteadyTime now, std::uint64_t ntpNow) {
  orv::MutexLock lock(mu_);
  if (const auto report = reports_.due(now, ntpNow)) output_.sendRtcp(*report);
}

std::optional<ReceptionStats> TrackSender::reception() const {
  orv::MutexLock lock(mu_);
  return reception_;
}

}  // namespace orv::webrtc::track
