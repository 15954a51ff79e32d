// Escaping outside text for log lines.
#include "pilotd/confinement/log_text.h"

#include <cstdio>

#include "base/text/code_points.h"
#include "base/text/text.h"

namespace pilotd {

namespace {

// C0 and DEL, escaped as \x and two digits.
bool isAsciiControl(std::int32_t c) { return c < 0x20 || c == 0x7F; }
// C1 controls and the line and paragraph separators, escaped as \u and four digits.
bool isOtherBreakOrControl(std::int32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string escapeForLog(std::string_view text) {
  const std::string valid = orv::text::toValidUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (const orv::text::CodePoint& c : orv::text::CodePoints(valid)) {
    const bool ascii = isAsciiControl(c.value);
    if (!ascii && !isOtherBreakOrControl(c.value)) {
      out.append(valid, c.offset, c.size);
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, ascii ? "\\x%02x" : "\\u%04x",
                  static_cast<unsigned>(c.value));
    out += buf;
  }
  return out;
}

}  // namespace pilotd
