// The fence of preview pictures: while the agent is aborted (globally or its own actor)
// no picture record leaves, unless the local user has taken control of the preview.
// State events and the minimized marker are not fenced.
#pragma once

#include <memory>
#include <string>

#include "base/dispatch/mutex.h"
#include "pilotd/core/abort_state.h"

namespace pilotd {

/// True when picture records are withheld: user control is off and either abort holds.
constexpr bool previewFenced(bool userControl, bool aborted, bool actorAborted) {
  return !userControl && (aborted || actorAborted);
}

/// The fence of one stream: its user-control switch over the agent's abort state. Any
/// thread.
class PreviewFence {
 public:
  PreviewFence(std::shared_ptr<AbortState> abortState, std::string actorTag)
      : abortState_(std::move(abortState)), actorTag_(std::move(actorTag)) {}

  /// Picture records are withheld now.
  [[nodiscard]] bool holds() const EXCLUDES(mu_) {
    bool userControl = false;
    {
      orv::MutexLock hold(mu_);
      userControl = userControl_;
    }
    return previewFenced(userControl, abortState_->isAborted(),
                         abortState_->isActorAborted(actorTag_));
  }
  /// Switches user control; true when it was off and is on now.
  bool setUserControl(bool on) EXCLUDES(mu_) {
    orv::MutexLock hold(mu_);
    const bool turnedOn = on && !userControl_;
    userControl_ = on;
    return turnedOn;
  }

 private:
  const std::shared_ptr<AbortState> abortState_;
  const std::string actorTag_;
  mutable orv::Mutex mu_;
  bool userControl_ GUARDED_BY(mu_) = false;
};

}  // namespace pilotd
