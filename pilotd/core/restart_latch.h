// The restart latch: once a screen capture has stalled, the helper answers the current
// request, refuses new work and exits so that the Hub starts a fresh one.
#pragma once

#include <atomic>

namespace pilotd {

class RestartLatch {
 public:
  /// Asks for the restart after the current reply. Called by a capture that timed out.
  void request() { requested_.store(true); }
  /// Whether a capture has asked for the restart; once true it stays true.
  [[nodiscard]] bool requested() const { return requested_.load(); }

 private:
  std::atomic<bool> requested_{false};
};

}  // namespace pilotd
