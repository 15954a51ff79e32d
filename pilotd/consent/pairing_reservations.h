// Which pairing prompt may show: at most one at a time, at most one per device in 60
// seconds, and none while the agent drives the pointer.
//
// `pairingLock` guards the reserved prompt and the per-device table; it is held only for
// the short reads and writes of `reserve` and `release`. The takeover state is read
// under its own `stateLock` before `pairingLock` is taken, never while it is held.
// A refused request changes nothing: it neither takes the slot nor restarts its
// device's window. The table keeps the 64 most recent devices; it lives as long as the
// process.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/dispatch/mutex.h"
#include "pilotd/consent/pairing_prompt.h"
#include "pilotd/core/takeover_state.h"
#include "platform/desktop/clock.h"

namespace pilotd {

/// The most devices whose last prompt time is kept.
inline constexpr std::size_t kPairingMaxDevices = 64;

/// Whether the agent drives the pointer: takeover detection armed, and the seconds
/// since its last injected event.
struct AgentActivity {
  bool armed = false;
  double sinceInject = 0;
};

/// `agentDrivingPointer`: reads `armed` and `lastInjectEnd` under `stateLock`.
AgentActivity agentDrivingPointer(TakeoverState& takeover, const orv::desktop::Clock& clock)
    EXCLUDES(takeover.stateLock);

/// Whether the activity ends a shown prompt: armed, or input less than
/// kPairingInjectQuietSeconds ago.
bool agentIsActive(const AgentActivity& activity);

class PairingReservations {
 public:
  explicit PairingReservations(const orv::desktop::Clock& clock) : clock_(clock) {}

  /// `reservePrompt`: the refusal word ("busy", "rate_limited", "agent_active"), or
  /// none when the prompt now holds the slot and its device's time was recorded.
  std::optional<std::string_view> reserve(const std::shared_ptr<PairingPrompt>& prompt,
                                          const AgentActivity& activity) EXCLUDES(pairingLock_);
  /// Frees the slot when this very prompt holds it.
  void release(const std::shared_ptr<PairingPrompt>& prompt) EXCLUDES(pairingLock_);

 private:
  const orv::desktop::Clock& clock_;
  orv::Mutex pairingLock_;
  std::shared_ptr<PairingPrompt> current_ GUARDED_BY(pairingLock_);
  std::map<std::string, orv::desktop::Clock::TimePoint, std::less<>> lastByDevice_
      GUARDED_BY(pairingLock_);
};

}  // namespace pilotd
