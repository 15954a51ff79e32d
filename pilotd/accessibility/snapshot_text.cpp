// Quoting, role cleaning and the fixed line texts of a snapshot.
#include "pilotd/accessibility/snapshot_text.h"

#include <cstdio>

#include "base/text/code_points.h"
#include "base/text/text.h"

namespace pilotd {

namespace {

// Turns raw role and value strings into text that keeps to a single snapshot line. Values are cut
// and escaped by quoted, roles are stripped to ASCII by safeRole, and the omitted texts word what
// a snapshot left out. The functions keep no state between calls; the quoting and the omitted
// texts share only this ellipsis.
constexpr std::string_view kEllipsis = "\u2026";

bool needsUnicodeEscape(std::int32_t c) {
  return c <= 0x1F || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

bool isSecureField(std::string_view role, std::string_view subrole) {
  return role == "AXSecureTextField" || subrole == "AXSecureTextField";
}

std::string quoted(std::string_view text, std::size_t max) {
  // Repair comes first, so the cut, the size comparison and the offsets below all refer to valid
  // text.
  std::string clean = orv::text::toValidUtf8(text);
  // Only the kept clusters are segmented, so a huge value costs what is shown of it.
  std::string kept = orv::text::graphemePrefix(clean, max);
  // The kept text is a prefix, so fewer bytes mean that something was cut. Replacing clean before
  // the loop keeps the code point offsets in line with the string they index.
  if (kept.size() < clean.size()) {
    kept += kEllipsis;
    clean = std::move(kept);
  }
  std::string out;
  out.reserve(clean.size() + 2);
  out += '"';
  for (const orv::text::CodePoint& point : orv::text::CodePoints(clean)) {
    const std::int32_t c = point.value;
    switch (c) {
      case U'\t':
        out += "\\t";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      default:
        if (needsUnicodeEscape(c)) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.append(clean, point.offset, point.size);
        }
    }
  }
  out += '"';
  return out;
}

std::string safeRole(std::string_view role) {
  std::string out;
  for (const char ch : role) {
    // The limit counts kept characters, not input: 45 letters give 40, while dropped punctuation
    // costs nothing.
    if (out.size() == kSafeRoleMax) break;
    // Bytes of multi-byte sequences are all >= 0x80, so testing bytes tests scalars.
    const bool alnum =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (alnum) out += ch;
  }
  return out.empty() ? "AXUnknown" : out;
}

std::optional<std::string> windowControlLabel(std::string_view subrole) {
  if (subrole == "AXCloseButton") return "close window";
  if (subrole == "AXFullScreenButton") return "full screen";
  if (subrole == "AXMinimizeButton") return "minimize window";
  if (subrole == "AXZoomButton") return "zoom window";
  return std::nullopt;
}

std::string omittedLine(std::int64_t count, std::int64_t indent) {
  // Two spaces per level; a negative indent gives none, where the cast would make it a huge
  // length.
  std::string out(indent > 0 ? static_cast<std::size_t>(indent) * 2 : 0, ' ');
  out += kEllipsis;
  out += ' ';
  out += std::to_string(count);
  out += " more not shown";
  return out;
}

std::string omittedSummary(std::int64_t count) {
  std::string out(kEllipsis);
  out += ' ';
  out += std::to_string(count);
  out +=
      " elements not shown in all (snapshot size or max_nodes limit; window controls are listed "
      "first)";
  return out;
}

}  // namespace pilotd
