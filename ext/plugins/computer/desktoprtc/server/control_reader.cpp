#include "ext/plugins/computer/desktoprtc/server/control_reader.h"

namespace peerwire {

void LineSplitter::append(std::string_view bytes) {
  if (overlong_) return;
  cur_.append(bytes);
  // A trailing CR may still turn out to be half of the line's CR LF end.
  const std::size_t length = cur_.size() - (!cur_.empty() && cur_.back() == '\r' ? 1 : 0);
  if (length > kMaxControlLine) {
    overlong_ = true;
    cur_.clear();
    cur_.shrink_to_fit();
  }
}

std::vector<LineSplitter::Item> LineSplitter::feed(std::string_view bytes) {
  std::vector<Item> out;
  while (!bytes.empty()) {
    const auto lf = bytes.find('\n');
    if (lf == std::string_view::npos) {
      append(bytes);
      break;
    }
    append(bytes.substr(0, lf));
    bytes.remove_prefix(lf + 1);
    if (overlong_) {
      out.push_back({true, {}});
    } else {
      if (!cur_.empty() && cur_.back() == '\r') cur_.pop_back();
      out.push_back({false, std::move(cur_)});
    }
    cur_.clear();
    overlong_ = false;
  }
  return out;
}

std::vector<LineSplitter::Item> LineSplitter::finish() {
  std::vector<Item> out;
  // No line feed follows, so a trailing CR is part of the line and counts.
  if (overlong_ || cur_.size() > kMaxControlLine) {
    out.push_back({true, {}});
  } else if (!cur_.empty()) {
    out.push_back({false, std::move(cur_)});
  }
  cur_.clear();
  overlong_ = false;
  return out;
}

}  // namespace peerwire
