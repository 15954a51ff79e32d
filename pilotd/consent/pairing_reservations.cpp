// The pairing prompt's one slot and its per-device table.
#include "pilotd/consent/pairing_reservations.h"

#include <algorithm>
#include <chrono>

#include "pilotd/consent/pairing_rules.h"

namespace pilotd {

AgentActivity agentDrivingPointer(TakeoverState& takeover, const orv::desktop::Clock& clock) {
  bool armed = false;
  orv::desktop::Clock::TimePoint lastInjectEnd;
  {
    // Both fields are copied under one lock, so they belong to the same moment; the seconds are
    // worked out after it is released.
    orv::MutexLock hold(takeover.stateLock);
    armed = takeover.armed;
    lastInjectEnd = takeover.lastInjectEnd;
  }
  return {armed, std::chrono::duration<double>(clock.now() - lastInjectEnd).count()};
}

// With the slot free and no earlier prompt given, only the agent rule can refuse, so this applies
// the same limits as `reserve`.
bool agentIsActive(const AgentActivity& activity) {
  return pairingRefusal(false, std::nullopt, {}, activity.armed, activity.sinceInject).has_value();
}

std::optional<std::string_view> PairingReservations::reserve(
    const std::shared_ptr<PairingPrompt>& prompt, const AgentActivity& activity) {
  orv::MutexLock hold(pairingLock_);
  std::optional<orv::desktop::Clock::TimePoint> last;
  if (auto it = lastByDevice_.find(prompt->deviceId); it != lastByDevice_.end()) last = it->second;
  if (auto refusal = pairingRefusal(current_ != nullptr, last, clock_.now(), activity.armed,
                                    activity.sinceInject))
    return refusal;
  current_ = prompt;
  lastByDevice_[prompt->deviceId] = clock_.now();
  // One call adds at most one device, so dropping the one with the oldest time brings 65 back to
  // 64. A forgotten device is no longer held to its window.
  if (lastByDevice_.size() > kPairingMaxDevices) {
    lastByDevice_.erase(
        std::min_element(lastByDevice_.begin(), lastByDevice_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  return std::nullopt;
}

void PairingReservations::release(const std::shared_ptr<PairingPrompt>& prompt) {
  orv::MutexLock hold(pairingLock_);
  // Compared by pointer, so another prompt for the same device leaves the slot taken.
  if (current_ == prompt) current_.reset();
}

}  // namespace pilotd
