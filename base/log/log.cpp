/*
 * Builds the whole line in one buffer before the first write; the loop goes on only after a short
 * write or an interrupting signal.
 */
#include "base/log/log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace orv::log {

void line(std::string_view prefix, std::string_view message) {
  std::string buf;
  buf.reserve(prefix.size() + message.size() + 1);
  buf.append(prefix).append(message).push_back('\n');
  const char* p = buf.data();
  std::size_t left = buf.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nothing sensible to do when stderr is gone
    // After a short write, the next round sends the unsent tail.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace orv::log
