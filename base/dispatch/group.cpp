// Group: a count, a generation bumped at every return to zero, and pending callbacks.
#include "base/dispatch/group.h"

namespace orv::dispatch {

void Group::enter() {
  MutexLock lock(mu_);
  ++count_;
}

void Group::leave() {
  // Filled under the lock but submitted after it is released, so a target that calls back into
  // this group does not deadlock.
  std::vector<std::pair<std::shared_ptr<Executor>, Work>> due;
  {
    MutexLock lock(mu_);
    if (count_ == 0) fatal("group left more often than entered");
    if (--count_ > 0) return;
    ++emptied_;
    due.swap(notifications_);
    empty_.notify_all();
  }
  for (auto& [target, fn] : due) target->async(std::move(fn));
}

bool Group::wait(Duration timeout) {
  MutexLock lock(mu_);
  // Lets a waiter that wakes late still succeed: with seen = 0, a leave makes emptied_ 1, and even
  // if a new enter() has put count_ back to 1, 1 != 0 ends the wait.
  const std::uint64_t seen = emptied_;
  return lock.waitUntil(empty_, Clock::now() + timeout,
                        [&]() REQUIRES(mu_) { return count_ == 0 || emptied_ != seen; });
}

void Group::wait() {
  MutexLock lock(mu_);
  const std::uint64_t seen = emptied_;
  lock.wait(empty_, [&]() REQUIRES(mu_) { return count_ == 0 || emptied_ != seen; });
}

void Group::notify(std::shared_ptr<Executor> target, Work fn) {
  {
    MutexLock lock(mu_);
    // Checked and queued under one lock, so the last leave() cannot slip in between and strand the
    // callback.
    if (count_ > 0) {
      notifications_.emplace_back(std::move(target), std::move(fn));
      return;
    }
  }
  target->async(std::move(fn));
}

std::int64_t Group::count() const {
  MutexLock lock(mu_);
  return count_;
}

}  // namespace orv::dispatch
