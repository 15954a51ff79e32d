// Counting semaphore with time-limited waits on the steady clock.
#include "base/dispatch/semaphore.h"

namespace orv::dispatch {

void Semaphore::signal() {
  // Notifying under the lock keeps the semaphore alive until the waiter can run.
  std::lock_guard lock(mu_);
  ++count_;
  cv_.notify_one();
}

bool Semaphore::wait(Duration timeout) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_until(lock, Clock::now() + timeout, [&] { return count_ > 0; })) return false;
  --count_;
  return true;
}

void Semaphore::wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return count_ > 0; });
  --count_;
}

}  // namespace orv::dispatch
