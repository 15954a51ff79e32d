// The allowed apps of the running foreground op.
#include "pilotd/confinement/current_allowed.h"

namespace pilotd {

// Keeps one optional set of bundle ids behind a mutex, where no set means every app is allowed; a
// Scope installs a set and clears it when destroyed.
std::optional<BundleIdSet> CurrentAllowed::get() const {
  std::lock_guard hold(mutex_);
  return allowed_;
}

bool CurrentAllowed::isAllowed(const orv::desktop::RunningApp& app) const {
  std::lock_guard hold(mutex_);
  if (!allowed_) return true;
  return app.bundleId && !app.bundleId->empty() && allowed_->contains(*app.bundleId);
}

void CurrentAllowed::set(std::optional<BundleIdSet> allowed) {
  std::lock_guard hold(mutex_);
  allowed_ = std::move(allowed);
}

CurrentAllowed::Scope::Scope(CurrentAllowed& current, std::optional<BundleIdSet> allowed)
    : current_(current) {
  current_.set(std::move(allowed));
}

CurrentAllowed::Scope::~Scope() {
  // Clears to unconfined instead of restoring an earlier set, so scopes on one object must not
  // nest.
  current_.set(std::nullopt);
}

}  // namespace pilotd
