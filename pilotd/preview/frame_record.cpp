// Building frame records and rewriting NAL units as Annex-B.
#include "pilotd/preview/frame_record.h"

#include <cmath>
#include <limits>
#include <string>

namespace pilotd {
namespace {

constexpr std::uint8_t kMagic[4] = {'O', 'R', 'V', 'F'};
constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};

bool serialisable(const orv::json::Value& v) {
  using Type = orv::json::Value::value_t;
  switch (v.type()) {
    case Type::null:
    case Type::boolean:
    case Type::string:
    case Type::number_integer:
    case Type::number_unsigned:
      return true;
    case Type::number_float:
      return std::isfinite(v.get<double>());
    case Type::array:
    case Type::object:
      for (const orv::json::Value& member : v) {
        if (!serialisable(member)) return false;
      }
      return true;
    case Type::binary:
    case Type::discarded:
      return false;
  }
  return false;
}

void appendLength(Bytes& out, std::size_t n) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
}

}  // namespace

std::optional<Bytes> frameRecord(const orv::json::Value& header,
                                 std::span<const std::uint8_t> payload) {
  if (!header.is_object() || !serialisable(header)) return std::nullopt;
  // The writer sorts keys and writes nothing but the value. A "/" byte can only stand
  // inside a string of its output (never inside a multi-byte UTF-8 sequence), so
  // escaping every one of them escapes exactly the slashes of the strings.
  std::string text;
  for (char c : orv::json::dump(header)) {
    if (c == '/') text += '\\';
    text += c;
  }
  constexpr std::size_t kMaxLength = std::numeric_limits<std::uint32_t>::max();
  if (text.size() > kMaxLength || payload.size() > kMaxLength) return std::nullopt;
  Bytes record;
  record.reserve(12 + text.size() + payload.size());
  record.insert(record.end(), std::begin(kMagic), std::end(kMagic));
  appendLength(record, text.size());
  record.insert(record.end(), text.begin(), text.end());
  appendLength(record, payload.size());
  record.insert(record.end(), payload.begin(), payload.end());
  return record;
}

std::optional<Bytes> annexB(std::span<const std::uint8_t> avcc, int lengthSize) {
  if (lengthSize < 1 || lengthSize > 4) return std::nullopt;
  Bytes out;
  std::size_t pos = 0;
  while (pos < avcc.size()) {
    if (avcc.size() - pos < static_cast<std::size_t>(lengthSize)) return std::nullopt;
    std::size_t n = 0;
    for (int i = 0; i < lengthSize; ++i) n = n << 8 | avcc[pos + i];
    pos += lengthSize;
    if (n == 0 || avcc.size() - pos < n) return std::nullopt;
    out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
    out.insert(out.end(), avcc.begin() + static_cast<std::ptrdiff_t>(pos),
               avcc.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  }
  return out;
}

}  // namespace pilotd
