// A value handed over once, from a completion that runs on a thread of its own choosing
// to the one thread that waits for it with a time limit.
//
// Lifetime: both sides hold the one-shot by shared ownership (make()), so a completion
// that comes after the waiter gave up, or never comes, touches nothing that is gone.
// Once the waiter has given up, a late value is dropped, and the completion can ask
// (abandoned()) whether anyone will see what it does.
#pragma once

#include <condition_variable>
#include <memory>
#include <optional>
#include <utility>

#include "base/dispatch/executor.h"
#include "base/dispatch/mutex.h"

namespace orv::dispatch {

template <typename T>
class OneShot {
 public:
  static std::shared_ptr<OneShot> make() { return std::make_shared<OneShot>(); }

  /// Hands the value over and wakes the waiter. Only the first value counts; one that
  /// comes after the waiter gave up is dropped.
  void set(T value) {
    // Notified under the lock: once it is released, the waiter may return and go.
    MutexLock hold(mu_);
    if (value_ || abandoned_) return;
    value_ = std::move(value);
    cv_.notify_all();
  }

  /// True once the waiter has given up.
  bool abandoned() const {
    MutexLock hold(mu_);
    return abandoned_;
  }

  /// Waits at most `timeout` for the value; none when the time ran out, and from then
  /// on the one-shot is abandoned.
  std::optional<T> wait(Duration timeout) {
    return waitWith([timeout](auto& lock, auto& cv, const auto& ready) {
      return cv.wait_for(lock, timeout, ready);
    });
  }

  /// As wait, the waiting done by `waitFor(lock, cv, ready)`, which waits on `cv` (its
  /// mutex held by the std::unique_lock `lock`) and answers ready() at its end: a clock
  /// that tests move.
  template <typename WaitFor>
  std::optional<T> waitWith(WaitFor&& waitFor) {
    MutexLock lock(mu_);
    if (!waitFor(lock.native(), cv_, [this]() REQUIRES(mu_) { return value_.has_value(); })) {
      abandoned_ = true;
      return std::nullopt;
    }
    return std::move(value_);
  }

 private:
  mutable Mutex mu_;
  std::condition_variable cv_;
  std::optional<T> value_ GUARDED_BY(mu_);
  bool abandoned_ GUARDED_BY(mu_) = false;
};

}  // namespace orv::dispatch
