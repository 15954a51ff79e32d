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
/// The same, into `units` (cleared first).
void splitAnnexB(std::span<const std::uint8_t> stream,
                 std::vector<std::span<const std::uint8_t>>& units);

/// The payloads of one access unit, none larger than `maxPayload` (at least 3 bytes),
/// written one at a time into the caller's buffer: the sending path copies each NAL
/// byte once, straight into the packet that carries it.
class H264Payloads {
 public:
  H264Payloads() = default;
  H264Payloads(std::span<const std::uint8_t> accessUnit, std::size_t maxPayload);
  /// Starts over on another access unit, keeping the lists' storage.
  void reset(std::span<const std::uint8_t> accessUnit, std::size_t maxPayload);

  /// How many payloads the access unit makes.
  std::size_t count() const { return pieces_.size(); }
  /// The size of payload `index`.
  std::size_t size(std::size_t index) const { return pieces_[index].bytes; }
  /// Writes payload `index` into `out` (at least size(index) bytes); returns its size.
  /// The last payload ends the access unit (it carries the marker).
  std::size_t write(std::size_t index, std::span<std::uint8_t> out) const;

 private:
  enum class Kind { Single, Fragment, Aggregate };
  struct Piece {
    Kind kind;
    std::size_t unit;   // the NAL unit (the first, for an aggregate)
    std::size_t count;  // aggregate: units in it; fragment: bytes of the unit it carries
    std::size_t at;     // fragment: where in the unit its bytes start
    std::size_t bytes;  // the payload's size
  };
  void single(std::size_t unit);
  void fragment(std::size_t unit);
  void aggregate(std::size_t first, std::size_t count);

  std::vector<std::span<const std::uint8_t>> units_;
  std::vector<Piece> pieces_;
  std::size_t maxPayload_ = 0;
};

/// One RTP payload and whether it ends the access unit.
struct H264Payload {
  std::vector<std::uint8_t> bytes;
  bool marker = false;
};

/// The payloads of one access unit as byte strings (H264Payloads, written out).
std::vector<H264Payload> packetizeH264(std::span<const std::uint8_t> accessUnit,
                                       std::size_t maxPayload);

}  // namespace orv::webrtc::rtp
