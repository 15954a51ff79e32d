#include "ext/plugins/computer/desktoprtc/server/cancel.h"

#include <vector>

namespace peerwire {

void Cancel::cancel() {
  std::map<int, std::function<void()>> callbacks;
  {
    std::lock_guard lock(mu_);
    if (cancelled_.exchange(true)) return;
    callbacks.swap(callbacks_);
  }
  for (auto& [id, f] : callbacks) f();
}

int Cancel::onCancel(std::function<void()> f) {
  {
    std::lock_guard lock(mu_);
    if (!cancelled_.load()) {
      callbacks_[nextId_] = std::move(f);
      return nextId_++;
    }
  }
  f();
  return -1;
}

void Cancel::remove(int id) {
  std::lock_guard lock(mu_);
  callbacks_.erase(id);
}

void TaskGroup::add() {
  std::lock_guard lock(mu_);
  ++running_;
}

void TaskGroup::done() {
  // Notify under the lock: once it is released, a waiter may free this group.
  std::lock_guard lock(mu_);
  --running_;
  cv_.notify_all();
}

void TaskGroup::wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace peerwire
