// The protocol line writer and the log writer.
#include "pilotd/service/output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/log/log.h"

namespace pilotd {

std::mutex& outLock() {
  static std::mutex lock;
  return lock;
}

void emit(const orv::json::Value& object) {
  std::string line = orv::json::dump(object);
  line.push_back('\n');
  std::lock_guard<std::mutex> hold(outLock());
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A closed or broken stdout: the Hub is gone or not reading; the line is dropped.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void logErr(std::string_view message) {
  orv::log::line("[pilotd] ", message);
}

}  // namespace pilotd
