// The one way pilotd ends a running process.
#include "pilotd/core/process_exit.h"

#include <unistd.h>

#include <cstdio>

namespace pilotd {

void exitProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace pilotd
