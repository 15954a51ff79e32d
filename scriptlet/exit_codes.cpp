#include "scriptlet/exit_codes.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace scriptlet {

void writeOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      awaitReady(STDOUT_FILENO, POLLOUT);
      continue;
    }
    if (n <= 0) ::_exit(kExitOutputFailed);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void awaitReady(int fd, short events) {
  pollfd p{fd, events, 0};
  ::poll(&p, 1, -1);  // an error or EINTR just means the caller tries again
}

void die(int status, std::string_view message) {
  std::string line = "[scriptlet] ";
  line.append(message).push_back('\n');
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(status);
}

}  // namespace scriptlet
