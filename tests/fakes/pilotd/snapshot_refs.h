// Finding a line's ref in snapshot text, for tests that act on what a snapshot listed.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace pilotd::testing {

/// The ref of the first line of `text` that contains `needle`; throws when none does.
inline std::string refOf(const std::string& text, std::string_view needle) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    if (line.find(needle) != std::string_view::npos) {
      const std::size_t first = line.find_first_not_of(' ');
      return std::string(line.substr(first, line.find(' ', first) - first));
    }
    start = end + 1;
  }
  throw std::runtime_error("no line holds " + std::string(needle) + " in:\n" + text);
}

}  // namespace pilotd::testing
