// Group: a count, a generation bumped at every return to zero, and pending callbacks.
#include "base/dispatch/group.h"

namespace orv::dispatch {

void Group::enter() {
  std::lock_guard lock(mu_);
  ++count_;
}

void Group::leave() {
  std::vector<std::pair<std::shared_ptr<Executor>, Work>> due;
  {
    std::lock_guard lock(mu_);
    if (count_ == 0) fatal("group left more often than entered");
    if (--count_ > 0) return;
    ++emptied_;
    due.swap(notifications_);
    empty_.notify_all();
  }
  for (auto& [target, fn] : due) target->async(std::move(fn));
}

bool Group::wait(Duration timeout) {
  std::unique_lock lock(mu_);
  const std::uint64_t seen = emptied_;
  return empty_.wait_until(lock, Clock::now() + timeout,
                           [&] { return count_ == 0 || emptied_ != seen; });
}

void Group::wait() {
  std::unique_lock lock(mu_);
  const std::uint64_t seen = emptied_;
  empty_.wait(lock, [&] { return count_ == 0 || emptied_ != seen; });
}

void Group::notify(std::shared_ptr<Executor> target, Work fn) {
  {
    std::lock_guard lock(mu_);
    if (count_ > 0) {
      notifications_.emplace_back(std::move(target), std::move(fn));
      return;
    }
  }
  target->async(std::move(fn));
}

std::int64_t Group::count() const {
  std::lock_guard lock(mu_);
  return count_;
}

}  // namespace orv::dispatch
