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

// The buffer's capacity kept once it is no longer needed; more is given back.
constexpr std::size_t kKeptCapacity = 1024 * 1024;

std::optional<InputLine> FdLineSource::readLine() {
  for (;;) {
    const std::size_t nl = buffer_.find('\n', scanned_);
    if (nl != std::string::npos) {
      std::size_t end = nl;
      if (end > start_ && buffer_[end - 1] == '\r') --end;
      return take(end, nl + 1);
    }
    scanned_ = buffer_.size();
    if (ended_) {
      if (start_ == buffer_.size() && !dropping_) return std::nullopt;
      return take(buffer_.size(), buffer_.size());
    }
    if (dropping_) {
      // Nothing of an over-long line is kept.
      buffer_.clear();
      start_ = scanned_ = 0;
    } else if (buffer_.size() - start_ > kMaxRequestLine + 1) {
      // Over the limit even should a CR at its end belong to the line ending.
      dropPartialLine();
    }
    if (start_ >= buffer_.size() - start_) {
      buffer_.erase(0, start_);
      scanned_ -= start_;
      start_ = 0;
      if (buffer_.capacity() > kKeptCapacity && buffer_.size() <= kKeptCapacity / 2)
        buffer_.shrink_to_fit();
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

// The line buffer_[start_, end) ends here and the next one begins at `next`.
std::optional<InputLine> FdLineSource::take(std::size_t end, std::size_t next) {
  InputLine line;
  line.overLong = dropping_ || end - start_ > kMaxRequestLine;
  if (!line.overLong) line.text = buffer_.substr(start_, end - start_);
  dropping_ = false;
  start_ = scanned_ = next;
  if (line.overLong && start_ == buffer_.size()) {
    // Nothing after it: give the over-long line's memory back at once.
    buffer_ = std::string();
    start_ = scanned_ = 0;
  }
  return line;
}

// Forgets what has arrived of an over-long line, and the rest of it as it comes.
void FdLineSource::dropPartialLine() {
  dropping_ = true;
  buffer_ = std::string();
  start_ = scanned_ = 0;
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
