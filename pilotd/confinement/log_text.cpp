// Line-break collapsing for log lines.
#include "pilotd/confinement/log_text.h"

#include <array>

namespace pilotd {

namespace {

// The length of the line break at `at`, 0 when there is none.
std::size_t breakAt(std::string_view text, std::size_t at) {
  static constexpr std::array<std::string_view, 7> kBreaks = {
      "\r", "\n", "\v", "\f", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
  for (std::string_view b : kBreaks)
    if (text.substr(at).starts_with(b)) return b.size();
  return 0;
}

}  // namespace

std::string collapseLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inBreak = false;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = breakAt(text, i)) {
      if (!inBreak) out += ' ';
      inBreak = true;
      i += n;
    } else {
      out += text[i++];
      inBreak = false;
    }
  }
  return out;
}

}  // namespace pilotd
