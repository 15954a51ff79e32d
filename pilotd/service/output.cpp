// The protocol line writer.
#include "pilotd/service/output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "pilotd/core/process_exit.h"

namespace pilotd {

void Output::emit(const orv::json::Value& object) {
  std::string line = orv::json::dump(object);
  line.push_back('\n');
  std::lock_guard<std::mutex> hold(outLock_);
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A closed or broken stdout: the Hub is gone or not reading; the line is dropped.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void Output::exitProcess(int status) {
  // Held until the process is gone: no line is cut, and none starts after this.
  outLock_.lock();
  pilotd::exitProcess(status);
}

}  // namespace pilotd
