// The decision and the click counts of one pairing prompt.
#include "pilotd/consent/pairing_prompt.h"

namespace pilotd {

void PairingPrompt::decide(bool allowed, std::string reason) {
  {
    std::lock_guard hold(lock_);
    if (result_) return;
    result_ = PairingDecision{allowed, std::move(reason)};
  }
  done_.signal();
}

std::optional<PairingDecision> PairingPrompt::decision() const {
  std::lock_guard hold(lock_);
  return result_;
}

void PairingPrompt::noteMouseDown() {
  std::lock_guard hold(lock_);
  ++mouseDowns_;
}

void PairingPrompt::noteRefusedClick() {
  std::lock_guard hold(lock_);
  ++refusedClicks_;
}

std::int64_t PairingPrompt::mouseDownCount() const {
  std::lock_guard hold(lock_);
  return mouseDowns_;
}

std::int64_t PairingPrompt::refusedClickCount() const {
  std::lock_guard hold(lock_);
  return refusedClicks_;
}

}  // namespace pilotd
