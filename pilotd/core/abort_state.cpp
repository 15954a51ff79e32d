// The abort state: three values behind one short-held lock.
#include "pilotd/core/abort_state.h"

namespace pilotd {

bool AbortState::isAborted() const {
  orv::MutexLock lock(abortLock_);
  return aborted_;
}

void AbortState::setAborted(bool aborted) {
  orv::MutexLock lock(abortLock_);
  aborted_ = aborted;
}

bool AbortState::isActorAborted(std::string_view tag) const {
  if (tag.empty()) return false;
  orv::MutexLock lock(abortLock_);
  // The set's transparent `std::less<>` lets it compare with the view directly, without building a
  // string for the lookup.
  return abortedActors_.contains(tag);
}

void AbortState::setActorAborted(std::string_view tag, bool aborted) {
  orv::MutexLock lock(abortLock_);
  if (aborted) {
    // Stores its own string, so the caller's view may end after the call.
    abortedActors_.emplace(tag);
  } else if (auto it = abortedActors_.find(tag); it != abortedActors_.end()) {
    abortedActors_.erase(it);
  }
}

std::string AbortState::currentFgTag() const {
  orv::MutexLock lock(abortLock_);
  return currentFgTag_;
}

void AbortState::setCurrentFgTag(std::string tag) {
  orv::MutexLock lock(abortLock_);
  currentFgTag_ = std::move(tag);
}

bool AbortState::isFgAborted() const {
  // Flag, tag and marks are read under one hold, so a tag change cannot fall between the tag and
  // the lookup.
  orv::MutexLock lock(abortLock_);
  if (aborted_) return true;
  // `setActorAborted` accepts "", so without the empty test such a mark would stop an op that has
  // no actor.
  return !currentFgTag_.empty() && abortedActors_.contains(currentFgTag_);
}

}  // namespace pilotd
