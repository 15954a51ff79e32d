// Noticing that the Hub, pilotd's parent, has gone away.
//
// On Linux an orphan is re-parented to the nearest subreaper (a session manager, a
// container's init, a test runner), not necessarily to pid 1, so "the parent pid is
// now 1" is not enough: the parent counts as gone as soon as the parent pid differs
// from the one recorded at start (or is 1, which also covers a parent that died before
// it was recorded).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string_view>

#include "base/dispatch/timer.h"

namespace pilotd {

/// The parent is gone when the current parent pid is not the recorded one, or is 1.
bool parentGone(pid_t recordedParent, pid_t currentParent);

/// The parent recorded when it was made, compared with the current one.
class ParentWatch {
 public:
  /// Records `recorded`, the parent pid read first thing in main: the one that started
  /// this process, even when start-up takes long enough for that parent to die first.
  explicit ParentWatch(pid_t recorded) : recorded_(recorded) {}
  [[nodiscard]] pid_t recordedParent() const { return recorded_; }
  /// parentGone(recordedParent(), getppid()).
  [[nodiscard]] bool gone() const;

 private:
  pid_t recorded_;
};

/// Every second (first after one second), on a thread of its own: once `gone()` answers
/// true, logs "parent died; exiting" and calls `exitProcess(0)`. Not on the pool, so a
/// pool whose every thread hangs cannot keep an orphan alive. The timer runs while the
/// returned handle lives.
[[nodiscard]] orv::dispatch::Timer startParentDeathTimer(
    std::function<bool()> gone, std::function<void(std::string_view)> logErr,
    std::function<void(int)> exitProcess);

}  // namespace pilotd
