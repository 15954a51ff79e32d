// Single-threaded loop over standard input and the central's events.
#include "blescout/run_loop.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace blescout {

int runLoop(int inputFd, orv::bluetooth::CentralEventSource& central, const Blescout& scanner) {
  for (;;) {
    if (auto status = scanner.exitStatus()) return *status;
    const auto request = central.pollRequest();
    pollfd fds[2] = {{inputFd, POLLIN, 0}, {request.fd, request.events, 0}};
    const nfds_t count = request.fd >= 0 ? 2 : 1;
    if (::poll(fds, count, request.timeoutMs) < 0 && errno != EINTR) return kExitInputEnded;
    if (fds[0].revents != 0) {
      // Input only matters by its end: what arrives is read in small bites and dropped.
      char scratch[16];
      if (::read(inputFd, scratch, sizeof scratch) <= 0) return kExitInputEnded;
    }
    central.dispatch();
  }
}

}  // namespace blescout
