// The H.264 payloader: Annex-B splitting, single NAL unit packets, STAP-A for parameter
// sets, FU-A for large units (RFC 6184 sections 5.6, 5.7.1, 5.8).
#include "platform/webrtc/rtp/h264_packetizer.h"

#include <algorithm>
#include <cstring>

namespace orv::webrtc::rtp {
namespace {

constexpr std::uint8_t kNalSps = 7;
constexpr std::uint8_t kNalPps = 8;
constexpr std::uint8_t kStapA = 24;
constexpr std::uint8_t kFuA = 28;
constexpr std::size_t kNoUnit = SIZE_MAX;

std::uint8_t nalType(std::span<const std::uint8_t> nal) {
  return nal[0] & 0x1f;
}
bool isParameterSet(std::span<const std::uint8_t> nal) {
  return nalType(nal) == kNalSps || nalType(nal) == kNalPps;
}

}  // namespace

std::vector<std::span<const std::uint8_t>> splitAnnexB(std::span<const std::uint8_t> s) {
  std::vector<std::span<const std::uint8_t>> units;
  splitAnnexB(s, units);
  return units;
}

void splitAnnexB(std::span<const std::uint8_t> s,
                 std::vector<std::span<const std::uint8_t>>& units) {
  units.clear();
  std::size_t start = kNoUnit;
  const auto close = [&](std::size_t end) {
    while (end > start && s[end - 1] == 0) --end;  // trailing_zero_8bits
    if (end > start) units.push_back(s.subspan(start, end - start));
  };
  // A start code ends in its 0x01: look for those (memchr runs over the long slices of
  // coded data at memory speed) and check the two zeros before each.
  std::size_t i = 0;  // the first place a start code may begin
  while (i + 2 < s.size()) {
    const auto* one = static_cast<const std::uint8_t*>(
        std::memchr(s.data() + i + 2, 1, s.size() - i - 2));
    if (one == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(one - s.data());
    if (s[at - 1] != 0 || s[at - 2] != 0) {
      i = at - 1;
      continue;
    }
    if (start != kNoUnit) close(at - 2);
    i = start = at + 1;
  }
  if (start != kNoUnit) close(s.size());
}

H264Payloads::H264Payloads(std::span<const std::uint8_t> accessUnit, std::size_t maxPayload) {
  reset(accessUnit, maxPayload);
}

void H264Payloads::reset(std::span<const std::uint8_t> accessUnit, std::size_t maxPayload) {
  splitAnnexB(accessUnit, units_);
  pieces_.clear();
  maxPayload_ = maxPayload;
  if (maxPayload_ < 3) return;
  std::size_t parameterSets = 0;  // a run of them, ending just before unit n
  for (std::size_t n = 0; n < units_.size(); ++n) {
    if (isParameterSet(units_[n])) {
      ++parameterSets;
      continue;
    }
    if (parameterSets > 0) aggregate(n - parameterSets, parameterSets);
    parameterSets = 0;
    single(n);
  }
  if (parameterSets > 0) aggregate(units_.size() - parameterSets, parameterSets);
}

// A unit whole when it fits, else as FU-A fragments.
void H264Payloads::single(std::size_t unit) {
  if (units_[unit].size() <= maxPayload_) {
    pieces_.push_back({Kind::Single, unit, 0, 0, units_[unit].size()});
  } else {
    fragment(unit);
  }
}

void H264Payloads::fragment(std::size_t unit) {
  const std::size_t size = units_[unit].size();
  const std::size_t room = maxPayload_ - 2;  // after the FU indicator and header
  for (std::size_t at = 1; at < size;) {  // the unit's header byte travels in the FU header
    const std::size_t n = std::min(room, size - at);
    pieces_.push_back({Kind::Fragment, unit, n, at, n + 2});
    at += n;
  }
}

// A STAP-A of the units, or each alone when the aggregate would not fit.
void H264Payloads::aggregate(std::size_t first, std::size_t count) {
  std::size_t size = 1;
  for (std::size_t n = first; n < first + count; ++n) size += 2 + units_[n].size();
  if (count < 2 || size > maxPayload_) {
    for (std::size_t n = first; n < first + count; ++n) single(n);
    return;
  }
  pieces_.push_back({Kind::Aggregate, first, count, 0, size});
}

std::size_t H264Payloads::write(std::size_t index, std::span<std::uint8_t> out) const {
  const Piece& p = pieces_[index];
  const std::span<const std::uint8_t> nal = units_[p.unit];
  std::uint8_t* to = out.data();
  switch (p.kind) {
    case Kind::Single:
      std::memcpy(to, nal.data(), nal.size());
      break;
    case Kind::Fragment: {
      // FU indicator: the unit's F and NRI bits with type 28; FU header: S, E and the type.
      to[0] = static_cast<std::uint8_t>((nal[0] & 0xe0) | kFuA);
      std::uint8_t header = nalType(nal);
      if (p.at == 1) header |= 0x80;
      if (p.at + p.count == nal.size()) header |= 0x40;
      to[1] = header;
      std::memcpy(to + 2, nal.data() + p.at, p.count);
      break;
    }
    case Kind::Aggregate: {
      std::uint8_t nri = 0;
      std::size_t at = 1;
      for (std::size_t n = p.unit; n < p.unit + p.count; ++n) {
        const std::span<const std::uint8_t> unit = units_[n];
        nri = std::max<std::uint8_t>(nri, unit[0] & 0x60);
        to[at] = static_cast<std::uint8_t>(unit.size() >> 8);
        to[at + 1] = static_cast<std::uint8_t>(unit.size());
        std::memcpy(to + at + 2, unit.data(), unit.size());
        at += 2 + unit.size();
      }
      to[0] = static_cast<std::uint8_t>(nri | kStapA);
      break;
    }
  }
  return p.bytes;
}

std::vector<H264Payload> packetizeH264(std::span<const std::uint8_t> accessUnit,
                                       std::size_t maxPayload) {
  const H264Payloads payloads(accessUnit, maxPayload);
  std::vector<H264Payload> out(payloads.count());
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i].bytes.resize(payloads.size(i));
    payloads.write(i, out[i].bytes);
    out[i].marker = i + 1 == out.size();
  }
  return out;
}

}  // namespace orv::webrtc::rtp
