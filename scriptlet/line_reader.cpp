#include "scriptlet/line_reader.h"

namespace scriptlet {

void LineReader::append(std::string_view bytes) {
  // Drop what was handed out before growing, so a long run of short lines never
  // piles up in front of the one in progress.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<std::string> LineReader::next() {
  const std::size_t lf = buffer_.find('\n', start_ + scanned_);
  if (lf == std::string::npos) {
    scanned_ = buffer_.size() - start_;
    return std::nullopt;
  }
  std::string line = buffer_.substr(start_, lf - start_);
  start_ = lf + 1;
  scanned_ = 0;
  return line;
}

bool LineReader::overLimit() const {
  const std::size_t waiting = buffer_.size() - start_;
  return waiting > maxLine_ && buffer_.find('\n', start_ + scanned_) == std::string::npos;
}

}  // namespace scriptlet
