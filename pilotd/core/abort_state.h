// The abort state of one pilotd process: the global abort flag, the set of aborted
// actors and the tag of the foreground op now running, all under one lock.
//
// One lock for the three values because the question every input step asks ("must the
// running foreground op stop?") reads all of them. The lock is held only around these
// reads and writes, never while another lock is taken, so any thread (the stdin reader,
// queues, the takeover monitor) may call in while holding its own locks.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/dispatch/mutex.h"

namespace pilotd {

/// Global abort flag, aborted actor tags and the running foreground tag.
class AbortState {
 public:
  /// The global flag: set by an `abort` without actor, a user takeover, or the end of
  /// input after the parent died; cleared by `clear_abort` without actor.
  [[nodiscard]] bool isAborted() const;
  void setAborted(bool aborted);

  /// Whether the actor with this tag is aborted; false for "" without taking the lock.
  [[nodiscard]] bool isActorAborted(std::string_view tag) const;
  /// Adds (true) or removes (false) the tag; adding twice or removing an absent tag
  /// changes nothing.
  void setActorAborted(std::string_view tag, bool aborted);

  /// The actor tag of the running foreground op, "" between ops or without an actor.
  [[nodiscard]] std::string currentFgTag() const;
  void setCurrentFgTag(std::string tag);

  /// Whether the running foreground op must stop: the global flag, or its own actor's
  /// abort mark. Another actor's abort never stops it.
  [[nodiscard]] bool isFgAborted() const;

 private:
  mutable orv::Mutex abortLock_;
  bool aborted_ GUARDED_BY(abortLock_) = false;
  std::set<std::string, std::less<>> abortedActors_ GUARDED_BY(abortLock_);
  std::string currentFgTag_ GUARDED_BY(abortLock_);
};

}  // namespace pilotd
