// The fence of preview pictures: while the agent is aborted (globally or its own actor)
// no picture record leaves, unless the local user has taken control of the preview.
// State events and the minimized marker are not fenced.
#pragma once

#include <atomic>
#include <memory>
#include <string>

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
  [[nodiscard]] bool holds() const {
    return previewFenced(userControl_, abortState_->isAborted(),
                         abortState_->isActorAborted(actorTag_));
  }
  /// Switches user control; true when it was off and is on now.
  bool setUserControl(bool on) { return !userControl_.exchange(on) && on; }

 private:
  const std::shared_ptr<AbortState> abortState_;
  const std::string actorTag_;
  std::atomic<bool> userControl_{false};
};

}  // namespace pilotd
