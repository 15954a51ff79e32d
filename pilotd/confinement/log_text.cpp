// Escaping outside text for log lines.
#include "pilotd/confinement/log_text.h"

#include <cstdio>

#include "base/text/text.h"

namespace pilotd {

namespace {

// A character that is escaped: its UTF-8 length (0 for none) and its code point.
struct Escaped {
  std::size_t length = 0;
  unsigned codePoint = 0;
};

// The character at `at` when it must be escaped. The text is well-formed, so a lead
// byte is always followed by its continuation bytes.
Escaped escapedAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) -> unsigned {
    return static_cast<unsigned char>(text[at + i]);
  };
  if (byte(0) < 0x20 || byte(0) == 0x7F) return {1, byte(0)};   // C0, DEL
  if (byte(0) == 0xC2 && byte(1) <= 0x9F) return {2, byte(1)};  // C1: U+0080 to U+009F
  if (byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9)) {
    return {3, 0x2000 + byte(2) - 0x80};  // U+2028, U+2029
  }
  return {};
}

}  // namespace

std::string escapeForLog(std::string_view text) {
  const std::string valid = orv::text::toValidUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const Escaped c = escapedAt(valid, i);
    if (c.length == 0) {
      out += valid[i++];
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, c.length == 1 ? "\\x%02x" : "\\u%04x", c.codePoint);
    out += buf;
    i += c.length;
  }
  return out;
}

}  // namespace pilotd
