// The parent check and the one-second parent-death timer.
#include "pilotd/service/parent_watch.h"

#include <unistd.h>

#include <chrono>

#include "base/dispatch/dedicated_thread.h"

namespace pilotd {

bool parentGone(pid_t recordedParent, pid_t currentParent) {
  // The second test catches a recorded pid that was already 1: (1, 1) shows no change yet counts
  // as gone. An orphan handed to a subreaper, say (500, 730), is caught by the first.
  return currentParent != recordedParent || currentParent == 1;
}

bool ParentWatch::gone() const {
  return parentGone(recorded_, ::getppid());
}

orv::dispatch::Timer startParentDeathTimer(std::function<bool()> gone,
                                           std::function<void(std::string_view)> logErr,
                                           std::function<void(int)> exitProcess) {
  using std::chrono::seconds;
  return orv::dispatch::Timer::repeating(
      seconds(1), seconds(1),
      orv::dispatch::DedicatedThread::create("orv.desktop.helper.parent-watch"),
      [gone = std::move(gone), logErr = std::move(logErr), exitProcess = std::move(exitProcess)] {
        // While the parent lives, a tick does nothing. The log comes before the exit because
        // exitProcess need not return; if it does, the next tick logs and calls it again.
        if (!gone()) return;
        logErr("parent died; exiting");
        exitProcess(0);
      });
}

}  // namespace pilotd
