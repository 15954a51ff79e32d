// `currentURLPolicy`: the URL policy of the running foreground op. The dispatcher
// installs a request's policy for exactly the length of one op on the request queue;
// the page checks of that op read it. Background ops read their operation context.
#pragma once

#include "base/dispatch/mutex.h"
#include "pilotd/page_policy/page_policy.h"

namespace pilotd {

class CurrentURLPolicy {
 public:
  /// Rests at the policy of no `url_policy` object.
  CurrentURLPolicy();

  /// A copy of the policy in force.
  [[nodiscard]] PagePolicy get() const;

  /// Installs a request's policy for one op and puts back the policy it replaced when
  /// the op ends, by return or by throw, so a nested op never leaves the rest of the
  /// outer one under another policy.
  class Scope {
   public:
    Scope(CurrentURLPolicy& current, PagePolicy policy);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    CurrentURLPolicy& current_;
    PagePolicy replaced_;
  };

 private:
  // Stores `policy` and returns the one it replaced.
  PagePolicy exchange(PagePolicy policy);

  mutable orv::Mutex mutex_;
  PagePolicy policy_ GUARDED_BY(mutex_);
};

}  // namespace pilotd
