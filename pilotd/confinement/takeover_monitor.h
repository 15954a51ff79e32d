// The user-takeover monitor: it watches the user's real input, from the first
// `arm_takeover` or the first time the focus guard needs it, for the life of the
// process. It runs on an event tap when it can (the tap also tells the focus guard of
// real clicks and Cmd-Tab, and only while it runs may the guard restore focus), or else
// on a timer that polls the HID idle time and the pointer. A polling monitor moves to
// the tap once the Accessibility grant allows it, unless ORV_DESKTOP_TAKEOVER is "poll".
//
// The tap's callbacks run on a thread of their own ("orv.takeover.tap"), the polling
// checks on the global pool; both only step a TakeoverCore.
//
// Lock order: `takeoverMonitorLock` is held across a start or an upgrade and is taken
// before `tapModeLock`; `hubInputLock` is never held while `stateLock` is, nor across a
// window-list read.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/dispatch/mutex.h"
#include "base/dispatch/timer.h"
#include "pilotd/confinement/takeover_core.h"
#include "pilotd/core/takeover_monitor.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// A pointer answer of `hubAtPoint` is reused this long...
inline constexpr std::chrono::milliseconds kHubAtCacheAge{250};
/// ...for points this close to the one it was asked for, in x and in y.
inline constexpr double kHubAtCacheSlack = 2.0;

class EventTapTakeoverMonitor final : public TakeoverMonitor {
 public:
  struct Parts {
    const orv::desktop::Desktop& desktop;
    TakeoverState& takeover;
    std::shared_ptr<AbortState> abortState;
    std::function<void(const orv::json::Value& line)> emit;
    /// Writes one log line.
    std::function<void(std::string_view message)> log;
    /// Whether an app is the Hub.
    std::function<bool(const orv::desktop::RunningApp& app)> isHub;
    /// The apps whose windows are stacked at a point, front to back.
    std::function<std::vector<orv::desktop::RunningApp>(orv::desktop::Point)> windowStackAt;
    /// Every real input event that is not a mouse move (the focus guard's record).
    std::function<void(orv::desktop::EventType, const orv::desktop::Event&)> noteUserInput;
    /// The state id of the helper's own event source; 0 when it has none. Read once,
    /// when the tap starts.
    std::function<std::int64_t()> ourSourceStateID;
    /// ORV_DESKTOP_TAKEOVER is "poll": never use the tap.
    bool pollOnly = false;
  };

  explicit EventTapTakeoverMonitor(Parts parts);
  /// Stops the timer and the tap and waits for the tap's thread.
  ~EventTapTakeoverMonitor() override;
  EventTapTakeoverMonitor(const EventTapTakeoverMonitor&) = delete;
  EventTapTakeoverMonitor& operator=(const EventTapTakeoverMonitor&) = delete;

  bool ensureTakeoverMonitor() override;
  bool upgradeToEventTap() override;
  [[nodiscard]] MonitorState monitorState() const override;

  /// Whether a Hub window lies at the point, with the answer cached briefly.
  bool hubAtPoint(orv::desktop::Point point);

 private:
  void startTakeoverMonitor() REQUIRES(takeoverMonitorLock_);
  bool startEventTap();
  void startFrontHubTracking();
  [[nodiscard]] bool frontIsHub() const;
  [[nodiscard]] bool isTapMode() const;

  Parts parts_;
  TakeoverCore core_;

  mutable orv::Mutex takeoverMonitorLock_;
  bool takeoverMonitorStarted_ GUARDED_BY(takeoverMonitorLock_) = false;
  mutable orv::Mutex takeoverStartedFlagLock_;
  bool takeoverStartedFlag_ GUARDED_BY(takeoverStartedFlagLock_) = false;

  mutable orv::Mutex tapModeLock_;
  bool tapMode_ GUARDED_BY(tapModeLock_) = false;
  // Set once.
  std::optional<orv::desktop::EventTaps::TapId> eventTap_ GUARDED_BY(tapModeLock_);
  std::thread tapThread_;
  orv::dispatch::Timer takeoverTimer_ GUARDED_BY(takeoverMonitorLock_);

  struct HubAt {
    orv::desktop::Clock::TimePoint at;
    orv::desktop::Point point;
    bool hub = false;
  };
  mutable orv::Mutex hubInputLock_;
  bool frontHub_ GUARDED_BY(hubInputLock_) = false;
  std::optional<HubAt> hubAtCache_ GUARDED_BY(hubInputLock_);
  std::optional<orv::desktop::Workspace::ObserverToken> frontObserver_ GUARDED_BY(hubInputLock_);
};

}  // namespace pilotd
