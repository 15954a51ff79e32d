/*
 * Runs callbacks on cancellation and counts running tasks. cancel() sets the flag and takes the
 * callbacks under one lock, then calls them unlocked. onCancel() tests the flag under that lock,
 * so a callback is either taken by cancel() or run at once.
 */
#include "ext/plugins/computer/desktoprtc/server/cancel.h"

#include <vector>

namespace peerwire {

void Cancel::cancel() {
  std::map<int, std::function<void()>> callbacks;
  {
    orv::MutexLock lock(mu_);
    if (cancelled_.exchange(true)) return;
    callbacks.swap(callbacks_);
  }
  for (auto& [id, f] : callbacks) f();
}

int Cancel::onCancel(std::function<void()> f) {
  {
    orv::MutexLock lock(mu_);
    if (!cancelled_.load()) {
      callbacks_[nextId_] = std::move(f);
      return nextId_++;
    }
  }
  f();
  return -1;
}

void Cancel::remove(int id) {
  orv::MutexLock lock(mu_);
  // Ids start at 0, so the -1 from onCancel() removes nothing.
  callbacks_.erase(id);
}

void TaskGroup::add() {
  orv::MutexLock lock(mu_);
  ++running_;
}

void TaskGroup::done() {
  // Notify under the lock: once it is released, a waiter may free this group.
  orv::MutexLock lock(mu_);
  --running_;
  cv_.notify_all();
}

void TaskGroup::wait() {
  orv::MutexLock lock(mu_);
  lock.wait(cv_, [&]() REQUIRES(mu_) { return running_ == 0; });
}

}  // namespace peerwire
