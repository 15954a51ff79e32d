// Building and parsing element refs, and the errors that name them.
#include "pilotd/accessibility/element_ref.h"

#include <charconv>
#include <vector>

namespace pilotd {

namespace {

// Refs are put together in two steps, refPrefix for the snapshot and lineRef for the position, and
// parseRef takes them apart again. Only parsing validates: building copies the tag as given, so a
// tag with other characters than ASCII letters and digits yields a ref that parseRef rejects. The
// error builders just quote the ref they are handed.
bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A decimal integer with at most one leading sign; nullopt when empty, not all digits,
// or out of the 64-bit range.
std::optional<std::int64_t> parseDecimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse the magnitude with the sign in front so that INT64_MIN is representable.
  std::string text = negative ? "-" : "";
  // std::from_chars reads a leading minus but no plus, which is why a plus is dropped and only a
  // minus is put back.
  text += s;
  std::int64_t value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits are already checked, so this catches the range: 9223372036854775808 gives an error
  // instead of a wrapped value.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string refPrefix(std::string_view tag, std::int64_t epoch) {
  std::string out(tag);
  // An empty tag must not leave its dot behind, as parseRef refuses a ref that starts with one.
  if (!out.empty()) out += '.';
  out += 's';
  out += std::to_string(epoch);
  return out;
}

std::string lineRef(std::string_view prefix, std::int64_t n) {
  std::string out(prefix);
  out += ":e";
  out += std::to_string(n);
  return out;
}

std::optional<ParsedRef> parseRef(std::string_view ref) {
  ParsedRef parsed{};
  std::string_view rest = ref;
  // Only the first dot separates the tag. "a.b.s7:e1" leaves "b.s7:e1", whose first piece then
  // fails the test for 's'.
  if (const auto dot = ref.find('.'); dot != std::string_view::npos) {
    const std::string_view tag = ref.substr(0, dot);
    if (tag.empty()) return std::nullopt;
    for (const char c : tag) {
      if (!isAsciiAlnum(c)) return std::nullopt;
    }
    parsed.tag = std::string(tag);
    rest = ref.substr(dot + 1);
  }
  std::vector<std::string_view> pieces;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view piece = rest.substr(0, colon);
    // Skipping empty pieces lets "s7::e1" pass, and it guarantees that each stored piece has the
    // first character that front() reads below.
    if (!piece.empty()) pieces.push_back(piece);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (pieces.size() != 2) return std::nullopt;
  if (pieces[0].front() != 's' || pieces[1].front() != 'e') return std::nullopt;
  const auto epoch = parseDecimal(pieces[0].substr(1));
  const auto n = parseDecimal(pieces[1].substr(1));
  // The epoch may be zero or negative; only the position has a lower bound.
  if (!epoch || !n || *n <= 0) return std::nullopt;
  parsed.epoch = *epoch;
  parsed.n = *n;
  return parsed;
}

HelperError staleRefError(std::string_view ref) {
  return HelperError(ErrorCode::staleRef,
                     "STALE_REF: " + std::string(ref) +
                         " is not from one of the latest snapshots of its app (or the element "
                         "is gone); take a new ax_snapshot and use its refs.");
}

HelperError badRefError(std::string_view ref) {
  return HelperError::failed("bad ref '" + std::string(ref) +
                             "'; use a ref from your latest ax_snapshot");
}

}  // namespace pilotd
