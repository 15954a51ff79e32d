// Splits a descriptor's bytes into lines, and writes bytes out whole.
#include "pilotd/service/line_transport.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace pilotd {
namespace {

// A read or write answered that a non-blocking descriptor has nothing (or no room) now.
bool wouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

// Waits until `fd` is ready for `events` (or hung up, or failed: the next read or write
// tells which). False when the wait itself fails.
bool awaitReady(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    if (::poll(&p, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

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
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && wouldBlock(errno) && awaitReady(fd_, POLLIN)) continue;
    // The end of input; a read error ends it too, as nobody is left to answer.
    ended_ = true;
  }
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && wouldBlock(errno) && awaitReady(fd, POLLOUT)) continue;
    return;
  }
}

}  // namespace pilotd
