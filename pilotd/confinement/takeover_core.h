// The decisions of the user-takeover monitor, as a core that the event tap's thread and
// the polling timer only step: `onTap` judges one event the tap saw, `pollCheck` one
// look at the HID idle time and the pointer. Real input while armed disarms, sets the
// global abort flag and writes one `takeover` line; the report and its line happen under
// `stateLock` as one step, so an arming gives at most one line however many threads
// report at once.
//
// Lock order: `stateLock` is held while the abort flag is set and while the line is
// written; the Hub checks of the tap run with no lock of this file held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "pilotd/core/abort_state.h"
#include "pilotd/core/takeover_state.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/events.h"

namespace pilotd {

/// After the helper's last injected event the poller reports nothing for this long, and
/// input counts as the user's only when it came at least this long after that event.
inline constexpr double kQuiet = 0.15;
/// The poller counts HID input only when it came less than this long ago.
inline constexpr double kPollIdleLimit = 1.0;
/// The poller counts a pointer that moved more than this many points in x or in y.
inline constexpr double kPollCursorSlack = 4.0;

/// The event types the tap watches: mouse moved, the left, right and other mouse-downs,
/// left and right mouse-ups and drags, scroll wheel, key down and flags changed.
std::uint64_t takeoverEventMask();

class TakeoverCore {
 public:
  struct Parts {
    const orv::desktop::Clock& clock;
    TakeoverState& takeover;
    AbortState& abortState;
    /// Writes one protocol line.
    std::function<void(const orv::json::Value& line)> emit;
    /// The frontmost app is the Hub (the user types into it).
    std::function<bool()> frontIsHub;
    /// A Hub window lies at the point (the pointer is on it).
    std::function<bool(orv::desktop::Point)> hubAtPoint;
    /// Every real input event that is not a mouse move, armed or not (the focus guard).
    std::function<void(orv::desktop::EventType, const orv::desktop::Event&)> noteUserInput;
    /// Enables the tap again after the system disabled it.
    std::function<void()> reenableTap;
  };

  explicit TakeoverCore(Parts parts) : parts_(std::move(parts)) {}

  /// One event the tap saw; the tap passes it on unchanged whatever this decides.
  void onTap(orv::desktop::EventType type, const orv::desktop::Event& event);
  /// One polling look: `idle` is the HID idle time in seconds, `pointer` where the
  /// pointer is now (none when it cannot be read).
  void pollCheck(double idle, std::optional<orv::desktop::Point> pointer);
  /// Disarms, sets the abort flag and writes the line, when armed; true when it did.
  bool reportTakeover(std::string_view reason);
  /// The state id of events made from the helper's own source (0: unknown); set before
  /// the tap runs.
  void setOurSourceStateID(std::int64_t id) { ourSourceStateID_ = id; }

 private:
  Parts parts_;
  std::atomic<std::int64_t> ourSourceStateID_{0};
};

}  // namespace pilotd
