// A group counts work in flight (enter when it starts, leave when it ends) so that one
// can wait, with a time limit, until none is left, or have a callback run then.
//
// Lifetime: whoever calls leave() must keep the group alive until it returns; share the
// group (shared_ptr) with the work that leaves it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/dispatch/executor.h"
#include "base/dispatch/mutex.h"

namespace orv::dispatch {

/// Counter of work in flight with waits for it to reach zero.
class Group {
 public:
  Group() = default;
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  /// One more piece of work in flight.
  void enter();
  /// One piece of work done; at zero, wakes the waiters and submits the notifications.
  /// Aborts on a leave without its enter.
  void leave();
  /// Waits until nothing is in flight, at most `timeout`; false when the time ran out.
  /// Returns true as soon as the count has been zero at some moment since the call.
  [[nodiscard]] bool wait(Duration timeout);
  /// Waits until nothing is in flight.
  void wait();
  /// Submits fn to target the next time nothing is in flight (at once when nothing is).
  void notify(std::shared_ptr<Executor> target, Work fn);
  /// Work in flight now.
  [[nodiscard]] std::int64_t count() const;

 private:
  mutable Mutex mu_;
  std::condition_variable empty_;
  std::int64_t count_ GUARDED_BY(mu_) = 0;
  std::uint64_t emptied_ GUARDED_BY(mu_) = 0;  // times the count fell to zero
  std::vector<std::pair<std::shared_ptr<Executor>, Work>> notifications_ GUARDED_BY(mu_);
};

}  // namespace orv::dispatch
