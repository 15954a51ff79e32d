// Small readers shared by the SDP parser and writer: splitting at blanks, reading
// bounded decimal numbers, and the token characters of RFC 8866.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::webrtc::sdp {

/// Splits at runs of spaces; no empty fields.
std::vector<std::string_view> splitSpaces(std::string_view text);
/// Splits at the first occurrence of `separator`; the second half is empty (and the
/// flag false) when there is none.
struct Halves {
  std::string_view first;
  std::string_view second;
  bool split = false;
};
Halves splitFirst(std::string_view text, char separator);

/// A decimal number of 1 to 20 digits no greater than `max`, nothing else.
std::optional<std::uint64_t> readNumber(std::string_view text, std::uint64_t max);

/// RFC 8866 token characters (letters, digits and !#$%&'*+-.^_`{|}~), at least one.
bool isToken(std::string_view text);
/// No control character (below 0x20 but tab, and 0x7f); any other byte passes.
bool isPrintable(std::string_view text);

}  // namespace orv::webrtc::sdp
