// H.264 over RTP in packetization mode 1 (RFC 6184): an Annex-B access unit is split at
// its start codes, each NAL unit goes as one packet when it fits and as FU-A fragments
// when it does not, a run of parameter sets (SPS, PPS) is aggregated into one STAP-A,
// and the last packet of the access unit carries the marker bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orv::webrtc::rtp {

/// The NAL units of an Annex-B byte stream, without their start codes (three or four
/// bytes) and without the zero bytes that trail a unit before the next start code.
std::vector<std::span<const std::uint8_t>> splitAnnexB(std::span<const std::uint8_t> stream);

/// One RTP payload and whether it ends the access unit.
struct H264Payload {
  std::vector<std::uint8_t> bytes;
  bool marker = false;
};

/// The payloads of one access unit, none larger than `maxPayload` (at least 3 bytes).
std::vector<H264Payload> packetizeH264(std::span<const std::uint8_t> accessUnit,
                                       std::size_t maxPayload);

}  // namespace orv::webrtc::rtp
