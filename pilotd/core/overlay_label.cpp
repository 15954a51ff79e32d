// The one-line label: walk the scalars, drop what cannot be shown, fold breaks.
#include "pilotd/core/overlay_label.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

namespace pilotd {
namespace {

// Text is decoded scalar by scalar, and each scalar is kept, dropped or treated as a break. A
// break is only remembered, and becomes one space when the next kept scalar arrives, so runs
// collapse and the ends stay bare.
enum class ScalarKind { kept, breaking, dropped };

ScalarKind kindOf(UChar32 c) {
  const auto category = static_cast<UCharCategory>(u_charType(c));
  // Newlines and tabs are control characters, so they separate words here and are not dropped.
  if (category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR ||
      category == U_CONTROL_CHAR || u_isUWhiteSpace(c)) {
    return ScalarKind::breaking;
  }
  if (category == U_FORMAT_CHAR || category == U_SURROGATE || category == U_PRIVATE_USE_CHAR ||
      category == U_UNASSIGNED) {
    return ScalarKind::dropped;
  }
  return ScalarKind::kept;
}

std::string toUtf8(const std::vector<UChar32>& scalars) {
  std::string out;
  for (UChar32 c : scalars) {
    // Every scalar here came from U8_NEXT_OR_FFFD, so it is valid and always fits.
    char buf[U8_MAX_LENGTH];
    int32_t len = 0;
    U8_APPEND_UNSAFE(buf, len, c);
    out.append(buf, static_cast<std::size_t>(len));
  }
  return out;
}

}  // namespace

std::string overlayLabel(std::string_view text) {
  std::vector<UChar32> out;
  bool pendingBreak = false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // Advances `i` past the sequence; malformed bytes become U+FFFD, which is kept.
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    switch (kindOf(c)) {
      case ScalarKind::breaking:
        pendingBreak = true;
        break;
      case ScalarKind::dropped:
        break;
      case ScalarKind::kept:
        // "  a \n b " gives "a b": the leading break finds `out` empty, and the trailing one is
        // never written.
        if (pendingBreak && !out.empty()) out.push_back(U' ');
        out.push_back(c);
        pendingBreak = false;
        break;
    }
  }
  if (out.empty()) return "unnamed";
  if (out.size() > kOverlayMaxLabel) {
    // The limit counts scalars, not bytes; one place is freed for the ellipsis.
    out.resize(kOverlayMaxLabel - 1);
    while (!out.empty() && out.back() == U' ') out.pop_back();
    out.push_back(U'\u2026');
  }
  return toUtf8(out);
}

}  // namespace pilotd
