// Reads and writes that wait out a non-blocking descriptor's EAGAIN.
#include "base/io/descriptor.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace orv::io {
namespace {

// How long to wait before trying again where poll cannot wait.
constexpr std::chrono::milliseconds kRetryPause{1};

// After a failed read or write: true when the call is worth repeating, having waited
// for `events` where the descriptor had nothing (or no room) now.
bool retryAfter(int error, int fd, short events) {
  if (error == EINTR) return true;
  if (error != EAGAIN && error != EWOULDBLOCK) return false;
  // Ready, hung up or failed: the repeated call tells which.
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno == EINTR) continue;
    // A process whose descriptor limit is zero (scriptlet's sandbox) cannot poll even
    // the descriptors it has: EINVAL. It tries again a moment later instead.
    std::this_thread::sleep_for(kRetryPause);
    break;
  }
  return true;
}

}  // namespace

ssize_t readSome(int fd, std::span<char> into) {
  for (;;) {
    const ssize_t n = ::read(fd, into.data(), into.size());
    if (n >= 0 || !retryAfter(errno, fd, POLLIN)) return n;
  }
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0 || !retryAfter(errno, fd, POLLOUT)) {
      return false;
    }
  }
  return true;
}

}  // namespace orv::io
