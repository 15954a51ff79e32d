// The URL policy of the running foreground op.
#include "pilotd/core/current_url_policy.h"

#include <utility>

namespace pilotd {

CurrentURLPolicy::CurrentURLPolicy() : policy_(makePagePolicy(nullptr)) {}

PagePolicy CurrentURLPolicy::get() const {
  orv::MutexLock lock(mutex_);
  // The copy is made under the lock, so a verdict taken from it is unaffected by a later exchange.
  return policy_;
}

PagePolicy CurrentURLPolicy::exchange(PagePolicy policy) {
  orv::MutexLock lock(mutex_);
  // Swapping under one hold means the returned policy is exactly the one displaced, which the
  // scope needs to restore it.
  return std::exchange(policy_, std::move(policy));
}

CurrentURLPolicy::Scope::Scope(CurrentURLPolicy& current, PagePolicy policy)
    : current_(current), replaced_(current.exchange(std::move(policy))) {}

CurrentURLPolicy::Scope::~Scope() {
  current_.exchange(std::move(replaced_));
}

}  // namespace pilotd
