// The helper's pid, read once.
#include "pilotd/core/helper_pid.h"

#include <unistd.h>

namespace pilotd {

pid_t kHelperPid() {
  static const pid_t pid = ::getpid();
  return pid;
}

}  // namespace pilotd
