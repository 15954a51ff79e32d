// The restart request: a one-way latch read from every queue.
#include "pilotd/capture/restart.h"

#include <atomic>

namespace pilotd {
namespace {

std::atomic<bool> gRestartRequested{false};

}  // namespace

void requestRestart() {
  gRestartRequested.store(true);
}

bool restartRequested() {
  return gRestartRequested.load();
}

}  // namespace pilotd
