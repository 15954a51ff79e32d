// The takeover state under `stateLock`: whether takeover detection is armed, when the
// helper last injected input, and where it last put the pointer. The input gate and the
// pointer ops write the last two, `arm_takeover` all three, and the takeover monitor and
// the pairing prompt measure their grace times from `lastInjectEnd`.
//
// Lock order: `stateLock` may be held while the abort lock is taken (a takeover report
// sets the abort flag under it); the abort lock is never held while `stateLock` is taken.
#pragma once

#include <optional>

#include "base/dispatch/mutex.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/geometry.h"

namespace pilotd {

struct TakeoverState {
  orv::Mutex stateLock;
  /// Takeover detection is armed: real user input ends the agent's turn.
  bool armed GUARDED_BY(stateLock) = false;
  /// Steady time of the last injected input; the distant past until the first. Half
  /// the range back (about 146 years), not its very end: readers take `now -
  /// lastInjectEnd`, and that difference must not overflow.
  orv::desktop::Clock::TimePoint lastInjectEnd GUARDED_BY(stateLock){
      orv::desktop::Clock::Duration::min() / 2};
  /// Where the helper last put the pointer, in global display points; none while a
  /// move runs or before the first pointer op.
  std::optional<orv::desktop::Point> lastMousePos GUARDED_BY(stateLock);
};

}  // namespace pilotd
