/*
 * Both functions work on the raw descriptors and leave through _exit, so no stdio buffer has to be
 * flushed and no atexit handler runs.
 */
#include "scriptlet/exit_codes.h"

#include <unistd.h>

#include <string>

#include "base/io/descriptor.h"

namespace scriptlet {

void writeOut(std::string_view bytes) {
  if (!orv::io::writeAll(STDOUT_FILENO, bytes)) ::_exit(kExitOutputFailed);
}

void die(int status, std::string_view message) {
  std::string line = "[scriptlet] ";
  line.append(message).push_back('\n');
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(status);
}

}  // namespace scriptlet
