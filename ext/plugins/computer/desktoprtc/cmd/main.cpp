// peerwire: the WebRTC media sidecar. `peerwire serve` reads control lines on stdin,
// writes replies and events on stdout and reads frame records on descriptor 3.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "base/log/log.h"
#include "ext/plugins/computer/desktoprtc/frames/byte_source.h"
#include "ext/plugins/computer/desktoprtc/server/server.h"
#include "platform/webrtc/stack.h"

namespace peerwire {
namespace {

constexpr int kMediaFd = 3;

// Descriptor 3 is the media pipe. When the Hub left it closed, the next descriptor the
// process opens (a socket of the WebRTC stack, say) would get number 3 and be read as
// media; /dev/null holds the number instead, and the media reader is told the pipe is
// missing. Returns whether the pipe was there.
bool holdMediaDescriptor() {
  if (::fcntl(kMediaFd, F_GETFD) != -1) return true;
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0 && fd != kMediaFd) {
    ::dup3(fd, kMediaFd, O_CLOEXEC);
    ::close(fd);
  }
  return false;
}

[[noreturn]] void exitNow(int status) {
  ::_exit(status);
}

int run(bool mediaOpen) {
  // SIGINT and SIGTERM cancel the server instead of killing the process; a thread
  // waits for them, so every other thread starts with them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  Cancel cancel;
  std::thread([&cancel, stopSignals] {
    int sig = 0;
    while (sigwait(&stopSignals, &sig) != 0) {
    }
    cancel.cancel();
  }).detach();

  FdLineWriter out(STDOUT_FILENO);
  Options opts;
  opts.logf = [](const std::string& message) { orv::log::line("", message); };
  auto stack = orv::webrtc::builtInStack();
  Server server(out, opts, *stack);

  FdSource control(STDIN_FILENO, "/dev/stdin");
  FdSource media(mediaOpen ? kMediaFd : -1, "media");
  const ServeEnd end = server.serve(cancel, control, &media);
  if (end.how == ServeEnd::How::ReadFailed) {
    orv::log::line("peerwire: ", end.error);
    exitNow(1);
  }
  exitNow(0);
}

}  // namespace
}  // namespace peerwire

int main(int argc, char** argv) {
  const bool mediaOpen = peerwire::holdMediaDescriptor();
  if (argc != 2 || std::strcmp(argv[1], "serve") != 0) {
    orv::log::line("", "usage: peerwire serve");
    peerwire::exitNow(2);
  }
  return peerwire::run(mediaOpen);
}
