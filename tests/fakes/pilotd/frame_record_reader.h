// Reads the frame records pilotd writes on fd 3 ("ORVF", header length, JSON header,
// payload length, payload; lengths big-endian), one blocking record at a time, for
// tests and benches that play the frame pipe's reader.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.h"

namespace pilotd::testing {

struct FrameRecord {
  orv::json::Value header;
  std::vector<std::uint8_t> payload;
};

namespace frame_record_detail {

inline bool readExactly(int fd, void* out, std::size_t n) {
  auto* p = static_cast<std::uint8_t*>(out);
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

inline std::uint32_t be32(const std::uint8_t* b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         b[3];
}

}  // namespace frame_record_detail

/// The next record on `fd`; none at the end of input, on a read error or a bad magic.
inline std::optional<FrameRecord> readFrameRecord(int fd) {
  using frame_record_detail::be32;
  using frame_record_detail::readExactly;
  std::uint8_t head[8];
  if (!readExactly(fd, head, 8) || std::memcmp(head, "ORVF", 4) != 0) return std::nullopt;
  std::string header(be32(head + 4), '\0');
  std::uint8_t length[4];
  if (!readExactly(fd, header.data(), header.size()) || !readExactly(fd, length, 4))
    return std::nullopt;
  std::vector<std::uint8_t> payload(be32(length));
  if (!payload.empty() && !readExactly(fd, payload.data(), payload.size())) return std::nullopt;
  return FrameRecord{orv::json::parse(header).value_or(orv::json::Value()), std::move(payload)};
}

}  // namespace pilotd::testing
