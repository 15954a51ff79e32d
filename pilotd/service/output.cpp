// The protocol line writer.
#include "pilotd/service/output.h"

#include <string>

#include "base/io/descriptor.h"
#include "pilotd/core/process_exit.h"

namespace pilotd {

void Output::emit(const orv::json::Value& object) {
  std::string line = orv::json::dump(object);
  line.push_back('\n');
  orv::MutexLock hold(outLock_);
  orv::io::writeAll(fd_, line);
}

void Output::exitProcess(int status) {
  // Held until the process is gone: no line is cut, and none starts after this.
  outLock_.lock();
  pilotd::exitProcess(status);
}

}  // namespace pilotd
