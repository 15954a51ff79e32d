// Bytes written as hexadecimal digits, two a byte, the high half first: identifiers,
// service data and certificate fingerprints.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace orv::text {

enum class HexDigits { lower, upper };

/// Two digits a byte, with `separator` between bytes unless it is '\0'.
inline std::string hexText(std::span<const std::uint8_t> bytes,
                           HexDigits digits = HexDigits::lower, char separator = '\0') {
  const char* alphabet = digits == HexDigits::lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const std::uint8_t byte : bytes) {
    if (separator != '\0' && !out.empty()) out += separator;
    out += alphabet[byte >> 4];
    out += alphabet[byte & 0x0f];
  }
  return out;
}

/// A UUID's 16 bytes in its text form: lower-case groups of 8, 4, 4, 4 and 12 digits
/// joined by "-".
inline std::string uuidText(std::span<const std::uint8_t, 16> bytes) {
  std::string out = hexText(bytes);
  for (const std::size_t dash : {8, 13, 18, 23}) out.insert(dash, 1, '-');
  return out;
}

}  // namespace orv::text
