// Counting semaphore with time-limited waits on the steady clock.
#include "base/dispatch/semaphore.h"

namespace orv::dispatch {

void Semaphore::signal() {
  // Notifying under the lock keeps the semaphore alive until the waiter can run.
  MutexLock lock(mu_);
  ++count_;
  cv_.notify_one();
}

bool Semaphore::wait(Duration timeout) {
  MutexLock lock(mu_);
  if (!lock.waitUntil(cv_, Clock::now() + timeout, [&]() REQUIRES(mu_) { return count_ > 0; })) {
    return false;
  }
  --count_;
  return true;
}

void Semaphore::wait() {
  MutexLock lock(mu_);
  lock.wait(cv_, [&]() REQUIRES(mu_) { return count_ > 0; });
  --count_;
}

}  // namespace orv::dispatch
