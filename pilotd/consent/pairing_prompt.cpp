// The decision and the click counts of one pairing prompt.
#include "pilotd/consent/pairing_prompt.h"

namespace pilotd {

void PairingPrompt::decide(bool allowed, std::string reason) {
  {
    orv::MutexLock hold(lock_);
    // A later call leaves here and so skips the signal too: a deny followed by an allow stays a
    // deny, and one wait succeeds.
    if (result_) return;
    result_ = PairingDecision{allowed, std::move(reason)};
  }
  done_.signal();
}

std::optional<PairingDecision> PairingPrompt::decision() const {
  orv::MutexLock hold(lock_);
  // The caller gets a copy made under the lock, so it can read it while another thread decides.
  return result_;
}

void PairingPrompt::noteMouseDown() {
  orv::MutexLock hold(lock_);
  ++mouseDowns_;
}

void PairingPrompt::noteRefusedClick() {
  orv::MutexLock hold(lock_);
  ++refusedClicks_;
}

std::int64_t PairingPrompt::mouseDownCount() const {
  orv::MutexLock hold(lock_);
  return mouseDowns_;
}

std::int64_t PairingPrompt::refusedClickCount() const {
  orv::MutexLock hold(lock_);
  return refusedClicks_;
}

}  // namespace pilotd
