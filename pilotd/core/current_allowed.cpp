// The allowed apps of the running foreground op.
#include "pilotd/core/current_allowed.h"

#include <utility>

namespace pilotd {

std::optional<BundleIdSet> CurrentAllowed::get() const {
  orv::MutexLock hold(mutex_);
  // Returns a copy, so a caller's set does not change when a scope ends.
  return allowed_;
}

bool CurrentAllowed::isAllowed(const orv::desktop::RunningApp& app) const {
  orv::MutexLock hold(mutex_);
  if (!allowed_) return true;
  // While confined, an app without a bundle id is refused, because nothing ties it to the set.
  return app.bundleId && !app.bundleId->empty() && allowed_->contains(*app.bundleId);
}

std::optional<BundleIdSet> CurrentAllowed::exchange(std::optional<BundleIdSet> allowed) {
  orv::MutexLock hold(mutex_);
  return std::exchange(allowed_, std::move(allowed));
}

CurrentAllowed::Scope::Scope(CurrentAllowed& current, std::optional<BundleIdSet> allowed)
    : current_(current), replaced_(current.exchange(std::move(allowed))) {}

CurrentAllowed::Scope::~Scope() {
  // Nested scopes have to end in reverse order: with {A} outside and {B} inside, the inner end
  // restores {A} and the outer end restores unconfined.
  current_.exchange(std::move(replaced_));
}

}  // namespace pilotd
