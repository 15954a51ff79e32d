// The input gate: every synthetic mouse and keyboard event of pilotd leaves through
// `post`, which drops it while the running foreground op is aborted and otherwise marks
// it as the helper's own (field 42 = kHelperTag), posts it at the HID level, counts it
// and records the time.
//
// The abort test runs for each event, not once per op: an `abort` that arrives while an
// op runs makes every later event of that op vanish at once, and the op notices at its
// next explicit check. Only the release of a press that already went out passes an
// abort. `post` releases the abort lock before it takes `stateLock`.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "pilotd/core/helper_context.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/events.h"

namespace pilotd {

class InputGate {
 public:
  /// A gate over the context's event posting, abort state, takeover state and input
  /// counters; the context outlives it.
  explicit InputGate(HelperContext& context);

  /// `src`: the private event source every input op makes its events from, created once
  /// on first use; nullptr when the system gave none (the ops then pass no source).
  const orv::desktop::EventSource* source();

  /// Posts one event, or drops and counts it while the foreground op is aborted. An
  /// absent event (its creation failed) is skipped without a count. Never fails; true
  /// when the event went out.
  bool post(std::optional<orv::desktop::Event> event);

  /// Posts the release of a press that went out, aborted or not: an abort stops the
  /// agent's input, but the button it holds must not stay down on the user's desktop.
  void release(orv::desktop::Event event);

  /// Events posted since start.
  [[nodiscard]] std::int64_t injectedCount() const { return counters_.injected.load(); }
  /// Events dropped because the foreground op was aborted, since start.
  [[nodiscard]] std::int64_t droppedAfterAbort() const {
    return counters_.droppedAfterAbort.load();
  }

 private:
  orv::desktop::EventPosting& events_;
  const orv::desktop::Clock& clock_;
  const AbortState& abortState_;
  TakeoverState& takeover_;
  InputCounters& counters_;

  // Tags, posts at the HID level, counts and stamps.
  void send(orv::desktop::Event& event);

  std::once_flag sourceOnce_;
  std::optional<orv::desktop::EventSource> source_;
};

}  // namespace pilotd
