// The input gate: every synthetic mouse and keyboard event of pilotd leaves through
// `post`, which drops it while the running foreground op is aborted and otherwise marks
// it as the helper's own (field 42 = kHelperTag), posts it at the HID level, counts it
// and records the time.
//
// The abort test runs for each event, not once per op: an `abort` that arrives while an
// op runs makes every later event of that op vanish at once, and the op notices at its
// next explicit check. `post` releases the abort lock before it takes `stateLock`.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "pilotd/confinement/takeover_state.h"
#include "pilotd/service/abort_state.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/events.h"

namespace pilotd {

class InputGate {
 public:
  /// A gate over these facilities; all of them outlive it.
  InputGate(orv::desktop::EventPosting& events, orv::desktop::Clock& clock,
            std::shared_ptr<const AbortState> abortState, TakeoverState& takeover);

  /// `src`: the private event source every input op makes its events from, created once
  /// on first use; nullptr when the system gave none (the ops then pass no source).
  const orv::desktop::EventSource* source();

  /// Posts one event, or drops and counts it while the foreground op is aborted. An
  /// absent event (its creation failed) is skipped without a count. Never fails.
  void post(std::optional<orv::desktop::Event> event);

  /// Events posted since start.
  [[nodiscard]] std::int64_t injectedCount() const { return injectedCount_.load(); }
  /// Events dropped because the foreground op was aborted, since start.
  [[nodiscard]] std::int64_t droppedAfterAbort() const { return droppedAfterAbort_.load(); }

 private:
  orv::desktop::EventPosting& events_;
  orv::desktop::Clock& clock_;
  const std::shared_ptr<const AbortState> abortState_;
  TakeoverState& takeover_;

  std::once_flag sourceOnce_;
  std::optional<orv::desktop::EventSource> source_;
  std::atomic<std::int64_t> injectedCount_{0};
  std::atomic<std::int64_t> droppedAfterAbort_{0};
};

}  // namespace pilotd
