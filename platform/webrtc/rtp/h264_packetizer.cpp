// The H.264 payloader: Annex-B splitting, single NAL unit packets, STAP-A for parameter
// sets, FU-A for large units (RFC 6184 sections 5.6, 5.7.1, 5.8).
#include "platform/webrtc/rtp/h264_packetizer.h"

#include <algorithm>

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

void fragment(std::span<const std::uint8_t> nal, std::size_t maxPayload,
              std::vector<H264Payload>& out) {
  // FU indicator: the unit's F and NRI bits with type 28; FU header: S, E and the type.
  const std::uint8_t indicator = static_cast<std::uint8_t>((nal[0] & 0xe0) | kFuA);
  const std::size_t room = maxPayload - 2;
  std::size_t at = 1;  // the original header byte travels in the FU header
  while (at < nal.size()) {
    const std::size_t n = std::min(room, nal.size() - at);
    H264Payload p;
    p.bytes.reserve(n + 2);
    p.bytes.push_back(indicator);
    std::uint8_t header = nalType(nal);
    if (at == 1) header |= 0x80;
    if (at + n == nal.size()) header |= 0x40;
    p.bytes.push_back(header);
    p.bytes.insert(p.bytes.end(), nal.begin() + static_cast<std::ptrdiff_t>(at),
                   nal.begin() + static_cast<std::ptrdiff_t>(at + n));
    out.push_back(std::move(p));
    at += n;
  }
}

void single(std::span<const std::uint8_t> nal, std::vector<H264Payload>& out) {
  out.push_back({std::vector<std::uint8_t>(nal.begin(), nal.end()), false});
}

// A STAP-A of the units, or each alone when the aggregate would not fit.
void aggregate(const std::vector<std::span<const std::uint8_t>>& units, std::size_t maxPayload,
               std::vector<H264Payload>& out) {
  std::size_t size = 1;
  std::uint8_t nri = 0;
  for (const auto nal : units) {
    size += 2 + nal.size();
    nri = std::max<std::uint8_t>(nri, nal[0] & 0x60);
  }
  if (units.size() < 2 || size > maxPayload) {
    for (const auto nal : units) {
      if (nal.size() <= maxPayload) {
        single(nal, out);
      } else {
        fragment(nal, maxPayload, out);
      }
    }
    return;
  }
  H264Payload p;
  p.bytes.reserve(size);
  p.bytes.push_back(static_cast<std::uint8_t>(nri | kStapA));
  for (const auto nal : units) {
    p.bytes.push_back(static_cast<std::uint8_t>(nal.size() >> 8));
    p.bytes.push_back(static_cast<std::uint8_t>(nal.size()));
    p.bytes.insert(p.bytes.end(), nal.begin(), nal.end());
  }
  out.push_back(std::move(p));
}

}  // namespace

std::vector<std::span<const std::uint8_t>> splitAnnexB(std::span<const std::uint8_t> s) {
  std::vector<std::span<const std::uint8_t>> units;
  std::size_t start = kNoUnit;
  std::size_t i = 0;
  const auto close = [&](std::size_t end) {
    while (end > start && s[end - 1] == 0) --end;  // trailing_zero_8bits
    if (end > start) units.push_back(s.subspan(start, end - start));
  };
  while (i + 2 < s.size()) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (start != kNoUnit) close(i);
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != kNoUnit) close(s.size());
  return units;
}

std::vector<H264Payload> packetizeH264(std::span<const std::uint8_t> accessUnit,
                                       std::size_t maxPayload) {
  std::vector<H264Payload> out;
  if (maxPayload < 3) return out;
  const auto units = splitAnnexB(accessUnit);
  std::vector<std::span<const std::uint8_t>> parameterSets;
  for (const auto nal : units) {
    if (isParameterSet(nal)) {
      parameterSets.push_back(nal);
      continue;
    }
    if (!parameterSets.empty()) {
      aggregate(parameterSets, maxPayload, out);
      parameterSets.clear();
    }
    if (nal.size() <= maxPayload) {
      single(nal, out);
    } else {
      fragment(nal, maxPayload, out);
    }
  }
  if (!parameterSets.empty()) aggregate(parameterSets, maxPayload, out);
  if (!out.empty()) out.back().marker = true;
  return out;
}

}  // namespace orv::webrtc::rtp
