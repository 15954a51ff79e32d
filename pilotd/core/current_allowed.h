// `currentAllowed`: the allowed apps of the running foreground op. The dispatcher
// installs a request's set for exactly the length of one op on the request queue and
// puts "unconfined" back on every way out; the confinement, input and page checks of
// that op read it. Background ops read their operation context instead.
#pragma once

#include <optional>

#include "base/dispatch/mutex.h"
#include "pilotd/core/op_context.h"
#include "platform/desktop/workspace.h"

namespace pilotd {

class CurrentAllowed {
 public:
  /// The set in force: none means unconfined, an empty set allows nothing.
  [[nodiscard]] std::optional<BundleIdSet> get() const;

  /// True when unconfined; otherwise only for an app with a non-empty bundle id that
  /// the set contains.
  [[nodiscard]] bool isAllowed(const orv::desktop::RunningApp& app) const;

  /// Installs a request's set for one op and puts back the set it replaced when the op
  /// ends, by return or by throw, so a nested op never leaves the rest of the outer one
  /// unconfined.
  class Scope {
   public:
    Scope(CurrentAllowed& current, std::optional<BundleIdSet> allowed);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    CurrentAllowed& current_;
    std::optional<BundleIdSet> replaced_;
  };

 private:
  // Stores `allowed` and returns the set it replaced.
  std::optional<BundleIdSet> exchange(std::optional<BundleIdSet> allowed);

  mutable orv::Mutex mutex_;
  std::optional<BundleIdSet> allowed_ GUARDED_BY(mutex_);
};

}  // namespace pilotd
