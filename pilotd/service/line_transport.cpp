// Splits a descriptor's bytes into lines.
#include "pilotd/service/line_transport.h"

#include <unistd.h>

#include <cerrno>

namespace pilotd {

std::optional<std::string> FdLineSource::readLine() {
  for (;;) {
    const std::size_t nl = buffer_.find('\n', scanned_);
    if (nl != std::string::npos) {
      std::size_t end = nl;
      if (end > start_ && buffer_[end - 1] == '\r') --end;
      std::string line = buffer_.substr(start_, end - start_);
      start_ = scanned_ = nl + 1;
      return line;
    }
    scanned_ = buffer_.size();
    if (ended_) {
      if (start_ == buffer_.size()) return std::nullopt;
      std::string line = buffer_.substr(start_);
      start_ = scanned_ = buffer_.size();
      return line;
    }
    if (start_ >= buffer_.size() - start_) {
      buffer_.erase(0, start_);
      scanned_ -= start_;
      start_ = 0;
    }
    char chunk[65536];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A read error ends the input like a closed pipe: there is nobody left to answer.
      ended_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace pilotd
