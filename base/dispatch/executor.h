// The one interface shared by everything that runs work items (serial and concurrent
// queues, the elastic pool, the main loop), so timers and groups can target any of them.
//
// Threading rules for the whole directory: every class here is safe to use from any
// thread. Work items must not let exceptions escape: one that does is a programming
// error, logged with the label of the queue it ran on, and the process aborts (a queue
// cannot tell anyone about the failure, and going on would hide a lost reply).
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace orv::dispatch {

/// Every interval and deadline in this directory uses the steady clock.
using Clock = std::chrono::steady_clock;
using Duration = Clock::duration;
/// A work item.
using Work = std::function<void()>;

/// Something that runs work items on some thread later.
class Executor {
 public:
  virtual ~Executor() = default;
  /// Submits fn and returns at once; never waits for running work.
  virtual void async(Work fn) = 0;
};

/// Runs one work item; an escaping exception is logged with `label` and aborts.
void runItem(std::string_view label, const Work& fn) noexcept;

/// Logs "dispatch: " + message and aborts: for misuse that would otherwise deadlock.
[[noreturn]] void fatal(std::string_view message) noexcept;

}  // namespace orv::dispatch
