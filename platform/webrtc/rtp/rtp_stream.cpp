// Stamping packets of one stream.
#include "platform/webrtc/rtp/rtp_stream.h"

#include <algorithm>

#include "platform/webrtc/rtp/h264_packetizer.h"

namespace orv::webrtc::rtp {

RtpStream::RtpStream(StreamParameters parameters,
                     std::shared_ptr<TransportSequence> transportSequence)
    : p_(std::move(parameters)),
      transportSequence_(std::move(transportSequence)),
      sequence_(p_.firstSequence),
      timestamp_(p_.firstTimestamp) {}

std::vector<RtpPacket> RtpStream::packetize(std::span<const std::uint8_t> accessUnit,
                                            std::chrono::microseconds duration) {
  std::vector<HeaderExtension> extensions;
  if (p_.midExtensionId && !p_.mid.empty()) {
    extensions.push_back({*p_.midExtensionId, {p_.mid.begin(), p_.mid.end()}});
  }
  // Room for the transport-wide number, added as the packet leaves.
  std::vector<HeaderExtension> withSequence = extensions;
  if (p_.transportWideCcId) withSequence.push_back({*p_.transportWideCcId, {0, 0}});
  const std::size_t room = kMaxRtpPacketSize - headerSize(withSequence);

  std::vector<RtpPacket> packets;
  for (auto& payload : packetizeH264(accessUnit, room)) {
    RtpPacket p;
    p.marker = payload.marker;
    p.payloadType = p_.payloadType;
    p.sequence = sequence_++;
    p.timestamp = timestamp_;
    p.ssrc = p_.ssrc;
    p.extensions = extensions;
    p.payload = std::move(payload.bytes);
    packets.push_back(std::move(p));
  }
  // Durations in microseconds become clock ticks without drifting: the fraction of a
  // tick left over is kept for the next sample.
  const std::uint64_t scaled =
      static_cast<std::uint64_t>(std::max<std::int64_t>(duration.count(), 0)) * p_.clockRate +
      remainder_;
  timestamp_ += static_cast<std::uint32_t>(scaled / 1000000);
  remainder_ = scaled % 1000000;
  return packets;
}

std::vector<std::uint8_t> RtpStream::wire(const RtpPacket& packet) {
  if (!p_.transportWideCcId) return serialize(packet);
  RtpPacket out = packet;
  const std::uint16_t n = transportSequence_->next();
  out.extensions.push_back(
      {*p_.transportWideCcId, {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}});
  return serialize(out);
}

}  // namespace orv::webrtc::rtp
