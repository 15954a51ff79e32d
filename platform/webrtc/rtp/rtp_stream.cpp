// Stamping packets of one stream.
#include "platform/webrtc/rtp/rtp_stream.h"

#include <algorithm>
#include <cstring>

namespace orv::webrtc::rtp {

RtpStream::RtpStream(StreamParameters parameters,
                     std::shared_ptr<TransportSequence> transportSequence)
    : p_(std::move(parameters)),
      transportSequence_(std::move(transportSequence)),
      sequence_(p_.firstSequence),
      timestamp_(p_.firstTimestamp) {
  RtpPacket shape;
  shape.payloadType = p_.payloadType;
  shape.ssrc = p_.ssrc;
  if (p_.midExtensionId && !p_.mid.empty()) {
    shape.extensions.push_back({*p_.midExtensionId, {p_.mid.begin(), p_.mid.end()}});
  }
  // The transport-wide number is the last element; its value is written as a packet
  // leaves. Its two bytes end the element, whichever form the block takes.
  if (p_.transportWideCcId) shape.extensions.push_back({*p_.transportWideCcId, {0xff, 0xff}});
  header_ = serialize(shape);
  if (p_.transportWideCcId) {
    const bool oneByte = header_[12] == 0xBE;
    std::size_t at = 16;
    for (const auto& e : shape.extensions) at += (oneByte ? 1 : 2) + e.data.size();
    transportSequenceAt_ = at - 2;
  }
}

void RtpStream::write(WirePacket& packet, std::size_t index) {
  const std::size_t headerSize = header_.size();
  std::uint8_t* at = packet.buffer.data();
  std::memcpy(at, header_.data(), headerSize);
  const bool last = index + 1 == payloads_.count();
  at[1] = static_cast<std::uint8_t>((last ? 0x80 : 0) | (p_.payloadType & 0x7f));
  at[2] = static_cast<std::uint8_t>(sequence_ >> 8);
  at[3] = static_cast<std::uint8_t>(sequence_);
  at[4] = static_cast<std::uint8_t>(timestamp_ >> 24);
  at[5] = static_cast<std::uint8_t>(timestamp_ >> 16);
  at[6] = static_cast<std::uint8_t>(timestamp_ >> 8);
  at[7] = static_cast<std::uint8_t>(timestamp_);
  ++sequence_;
  packet.size =
      headerSize + payloads_.write(index, {at + headerSize, packet.buffer.size() - headerSize});
}

void RtpStream::advance(std::chrono::microseconds duration) {
  // Durations in microseconds become clock ticks without drifting: the fraction of a
  // tick left over is kept for the next sample.
  const std::uint64_t scaled =
      static_cast<std::uint64_t>(std::max<std::int64_t>(duration.count(), 0)) * p_.clockRate +
      remainder_;
  timestamp_ += static_cast<std::uint32_t>(scaled / 1000000);
  remainder_ = scaled % 1000000;
}

void RtpStream::stamp(WirePacket& packet) {
  if (transportSequenceAt_ == 0) return;
  const std::uint16_t n = transportSequence_->next();
  packet.buffer[transportSequenceAt_] = static_cast<std::uint8_t>(n >> 8);
  packet.buffer[transportSequenceAt_ + 1] = static_cast<std::uint8_t>(n);
}

}  // namespace orv::webrtc::rtp
