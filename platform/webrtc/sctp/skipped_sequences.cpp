// Mending skipped stream sequence numbers, and the SCTP checksum.
#include "platform/webrtc/sctp/skipped_sequences.h"

#include <array>

namespace orv::webrtc::sctp {
namespace {

constexpr std::size_t kCommonHeader = 12;  // ports, verification tag, checksum
constexpr std::size_t kChecksumAt = 8;
constexpr std::uint8_t kData = 0;
constexpr std::size_t kDataHeader = 16;  // type, flags, length, TSN, stream, SSN, PPID
constexpr std::uint8_t kUnordered = 0x04;
constexpr std::uint8_t kFirstFragment = 0x02;
constexpr std::size_t kMaxBeyond = 4096;  // TSNs kept past a gap; past that, start over

std::uint16_t read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t read32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Serial number arithmetic (RFC 1982), as TSNs and stream sequence numbers wrap.
bool after(std::uint32_t a, std::uint32_t b) { return a != b && a - b < 0x80000000u; }
bool after16(std::uint16_t a, std::uint16_t b) {
  return a != b && static_cast<std::uint16_t>(a - b) < 0x8000u;
}

const std::array<std::uint32_t, 256>& crcTable() {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0x82F63B78 ^ (c >> 1) : c >> 1;  // Castagnoli
      t[n] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

std::uint32_t sctpChecksum(std::span<const std::uint8_t> packet) {
  const auto& table = crcTable();
  std::uint32_t crc = 0xffffffff;
  for (std::size_t i = 0; i < packet.size(); ++i) {
    const std::uint8_t byte = i >= kChecksumAt && i < kChecksumAt + 4 ? 0 : packet[i];
    crc = table[(crc ^ byte) & 0xff] ^ (crc >> 8);
  }
  return ~crc;
}

bool SkippedSequences::receivedAllBefore(std::uint32_t tsn) {
  if (!started_) {
    started_ = true;
    cumulative_ = tsn - 1;
  }
  const bool next = tsn == cumulative_ + 1;
  if (after(tsn, cumulative_)) {
    beyond_.insert(tsn);
    while (!beyond_.empty() && beyond_.count(cumulative_ + 1) != 0) beyond_.erase(++cumulative_);
    if (beyond_.size() > kMaxBeyond) {  // a gap that never fills: go on from here
      cumulative_ = *beyond_.rbegin();
      beyond_.clear();
    }
  }
  return next;
}

bool SkippedSequences::mend(std::vector<std::uint8_t>& packet) {
  if (packet.size() < kCommonHeader) return false;
  orv::MutexLock lock(mu_);
  bool changed = false;
  for (std::size_t at = kCommonHeader; at + 4 <= packet.size();) {
    const std::size_t length = read16(&packet[at + 2]);
    if (length < 4 || at + length > packet.size()) return changed;
    std::uint8_t* chunk = &packet[at];
    const bool data = chunk[0] == kData && length >= kDataHeader;
    const bool noneMissing = data && receivedAllBefore(read32(chunk + 4));
    if (data && (chunk[1] & kUnordered) == 0) {
      const bool first = (chunk[1] & kFirstFragment) != 0;
      Stream& stream = streams_[read16(chunk + 8)];
      const std::uint16_t sequence = read16(chunk + 10);
      if (first && stream.started && noneMissing && after16(sequence, stream.next)) {
        stream.skipped = static_cast<std::uint16_t>(stream.skipped + (sequence - stream.next));
      }
      if (first && (!stream.started || !after16(stream.next, sequence))) {
        stream.started = true;
        stream.next = static_cast<std::uint16_t>(sequence + 1);
      }
      if (stream.skipped != 0) {
        const auto mended = static_cast<std::uint16_t>(sequence - stream.skipped);
        chunk[10] = static_cast<std::uint8_t>(mended >> 8);
        chunk[11] = static_cast<std::uint8_t>(mended);
        changed = true;
      }
    }
    at += (length + 3) / 4 * 4;
  }
  if (changed) {
    const std::uint32_t crc = sctpChecksum(packet);
    for (int i = 0; i < 4; ++i) packet[kChecksumAt + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  }
  return changed;
}

void SkippedSequences::reset(std::uint16_t stream) {
  orv::MutexLock lock(mu_);
  streams_.erase(stream);
}

}  // namespace orv::webrtc::sctp
