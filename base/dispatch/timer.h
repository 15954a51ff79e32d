// Timers on the steady clock. One timer thread keeps every deadline and only hands due
// callbacks to their target (a queue, the pool or the main loop), so a busy target never
// delays the clock of other timers, and a callback never runs on the timer thread.
//
// Lifetime: a Timer handle owns its timer; destroying the handle cancels it. The timer
// holds its target, so a queue stays alive while a timer aimed at it is active. A
// repeating timer never has more than one firing waiting or running: a firing that comes
// due while the previous one has not finished is dropped, so a stalled target is not
// flooded when it resumes.
//
// cancel() returns only once a callback already running has finished, so the callback's
// captures may be destroyed right after; called from inside the callback itself (or by
// destroying the handle there) it returns at once. cancel() must not be called while
// holding a lock that the callback takes.
#pragma once

#include <memory>

#include "base/dispatch/executor.h"

namespace orv::dispatch {

namespace detail {
struct TimerState;
}  // namespace detail

/// A cancellable one-shot or repeating timer.
class Timer {
 public:
  /// An empty handle; cancel() does nothing.
  Timer() = default;
  Timer(Timer&& other) noexcept = default;
  /// Cancels the timer this handle held, then takes the other one.
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  /// Cancels.
  ~Timer();

  /// Runs fn on target once, `delay` from now.
  [[nodiscard]] static Timer once(Duration delay, std::shared_ptr<Executor> target, Work fn);
  /// Runs fn on target `first` from now, then every `interval` (which must be positive)
  /// after that first deadline.
  [[nodiscard]] static Timer repeating(Duration first, Duration interval,
                                       std::shared_ptr<Executor> target, Work fn);

  /// Stops further firings; waits for a running callback unless called from it.
  void cancel();

 private:
  explicit Timer(std::shared_ptr<detail::TimerState> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::TimerState> state_;
};

/// Runs fn on target once, `delay` from now; cannot be cancelled.
void after(Duration delay, std::shared_ptr<Executor> target, Work fn);

}  // namespace orv::dispatch
