// A counting semaphore whose waits take a time limit, for waiting on work that may never
// finish (a platform call that hangs) without blocking forever.
//
// Lifetime: signal() finishes with the semaphore before the waiter it wakes can return,
// so a waiter may destroy the semaphore as soon as its wait succeeded.
#pragma once

#include <condition_variable>
#include <cstdint>

#include "base/dispatch/executor.h"
#include "base/dispatch/mutex.h"

namespace orv::dispatch {

/// Counting semaphore: signal() adds one, a successful wait takes one.
class Semaphore {
 public:
  /// Starts with `initial` signals available.
  explicit Semaphore(std::int64_t initial = 0) : count_(initial) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  /// Adds one signal and wakes one waiter.
  void signal();
  /// Takes one signal, waiting at most `timeout` for it; false when the time ran out.
  [[nodiscard]] bool wait(Duration timeout);
  /// Takes one signal, waiting as long as it takes.
  void wait();

 private:
  Mutex mu_;
  std::condition_variable cv_;
  std::int64_t count_ GUARDED_BY(mu_);
};

}  // namespace orv::dispatch
