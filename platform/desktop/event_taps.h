// Event taps, shaped like Core Graphics' CGEventTapCreate at the session level: a tap
// sees every input event of the types in its mask (the user's and every program's
// posted events) before the apps do, on the thread that runs it.
//
// A tap is made, then run: `runTap` serves its callbacks on the calling thread (the
// tap's run loop) until the tap is invalidated. The system may disable a tap that is
// slow to answer; it then hands the callback one event of type tapDisabledByTimeout
// (or tapDisabledByUserInput), and the tap sees nothing more until enabled again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/desktop/events.h"

namespace orv::desktop {

/// CGEventMaskBit of one event type.
constexpr std::uint64_t eventMaskBit(EventType type) {
  return std::uint64_t{1} << static_cast<std::uint32_t>(type);
}

class EventTaps {
 public:
  /// A listening callback: it sees the event and never changes or swallows it.
  using Callback = std::function<void(EventType type, const Event& event)>;
  using TapId = std::uint64_t;

  virtual ~EventTaps() = default;

  /// CGEventTapCreate(kCGSessionEventTap, kCGTailAppendEventTap, listen-only or default
  /// option, mask, callback); none when the system refuses. A new tap is disabled until
  /// `enable`.
  virtual std::optional<TapId> createTap(bool listenOnly, std::uint64_t mask,
                                         Callback callback) = 0;
  /// CGEventTapEnable.
  virtual void enable(TapId tap, bool enabled) = 0;
  /// CGEventTapIsEnabled.
  [[nodiscard]] virtual bool isEnabled(TapId tap) const = 0;
  /// Runs the tap's callbacks on this thread until the tap is invalidated
  /// (CFMachPortCreateRunLoopSource, added to this thread's run loop, then CFRunLoopRun).
  virtual void runTap(TapId tap) = 0;
  /// CFMachPortInvalidate: the tap sees nothing more and `runTap` returns.
  virtual void invalidate(TapId tap) = 0;
};

}  // namespace orv::desktop
