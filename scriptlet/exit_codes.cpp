#include "scriptlet/exit_codes.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace scriptlet {

void writeOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(kExitOutputFailed);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void die(int status, std::string_view message) {
  std::string line = "[scriptlet] ";
  line.append(message).push_back('\n');
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(status);
}

}  // namespace scriptlet
