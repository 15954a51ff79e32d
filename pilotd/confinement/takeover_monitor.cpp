// The takeover monitor's start, its tap thread and polling timer, and the Hub checks.
#include "pilotd/confinement/takeover_monitor.h"

#include <pthread.h>

#include <chrono>
#include <cmath>

#include "base/dispatch/pool.h"

namespace pilotd {
namespace {

using namespace std::chrono_literals;
using orv::desktop::Point;

constexpr auto kPollFirst = 500ms;
// Far shorter than kPollIdleLimit: about ten looks fall within the 1 s in which an input still
// counts, so a late tick does not lose it.
constexpr auto kPollInterval = 100ms;

}  // namespace

// The core is built from parts_, so parts_ must stay declared before core_. The core keeps
// references to the clock and states and calls back into this object, but nothing runs until
// ensureTakeoverMonitor.
EventTapTakeoverMonitor::EventTapTakeoverMonitor(Parts parts)
    : parts_(std::move(parts)),
      core_({.clock = parts_.desktop.clock,
             .takeover = parts_.takeover,
             .abortState = *parts_.abortState,
             .emit = parts_.emit,
             .frontIsHub = [this] { return frontIsHub(); },
             .hubAtPoint = [this](Point p) { return hubAtPoint(p); },
             .noteUserInput = parts_.noteUserInput,
             .reenableTap =
                 [this] {
                   orv::MutexLock lock(tapModeLock_);
                   if (eventTap_) parts_.desktop.taps.enable(*eventTap_, true);
                 }}) {}

// The tap is invalidated before the join because its thread sits in runTap until then. The id is
// copied out first so that tapModeLock_ is free during the join, as a last callback may want it in
// reenableTap.
EventTapTakeoverMonitor::~EventTapTakeoverMonitor() {
  takeoverTimer_.cancel();
  std::optional<orv::desktop::EventTaps::TapId> tap;
  {
    orv::MutexLock lock(tapModeLock_);
    tap = eventTap_;
  }
  if (tap) parts_.desktop.taps.invalidate(*tap);
  if (tapThread_.joinable()) tapThread_.join();
  orv::MutexLock lock(hubInputLock_);
  if (frontObserver_) parts_.desktop.workspace.removeActivationObserver(*frontObserver_);
}

// True only for the call that did the start. The lock is held throughout, so a second caller waits
// until the mode is settled and then gets false.
bool EventTapTakeoverMonitor::ensureTakeoverMonitor() {
  orv::MutexLock lock(takeoverMonitorLock_);
  if (takeoverMonitorStarted_) return false;
  takeoverMonitorStarted_ = true;
  startTakeoverMonitor();
  // A flag with its own lock, so monitorState need not wait for a start in progress. It is set
  // last: once it reads true, the choice between tap and polling has been made.
  orv::MutexLock flag(takeoverStartedFlagLock_);
  takeoverStartedFlag_ = true;
  return true;
}

void EventTapTakeoverMonitor::startTakeoverMonitor() {
  // pollOnly is tested first, so in that mode no tap is even tried.
  if (!parts_.pollOnly && startEventTap()) {
    parts_.log("takeover detection: event tap");
    parts_.log("focus guard: active");
    return;
  }
  parts_.log("takeover detection: HID idle polling (no event tap)");
  parts_.log(
      "focus guard: report_only (no event tap: the user's input can't be seen, so nothing is "
      "restored)");
  takeoverTimer_ = orv::dispatch::Timer::repeating(
      kPollFirst, kPollInterval, orv::dispatch::global(), [this] {
        const double idle = parts_.desktop.events.secondsSinceLastEvent(
            orv::desktop::EventSourceStateID::hidSystemState);
        core_.pollCheck(idle, parts_.desktop.pointer.location());
      });
}

// On false no tap is stored and tapMode_ stays unset, so the caller can poll and a later upgrade
// can try again.
bool EventTapTakeoverMonitor::startEventTap() {
  const orv::desktop::Desktop& d = parts_.desktop;
  if (!d.grants.accessibilityTrusted()) return false;
  // Comes before the tap so that the first key is judged with a known front app; otherwise typing
  // into the Hub could count as a takeover.
  startFrontHubTracking();
  std::optional<orv::desktop::EventTaps::TapId> tap;
  const auto callback = [this](orv::desktop::EventType type, const orv::desktop::Event& event) {
    core_.onTap(type, event);
  };
  // Asks for a listen-only tap when that grant is there; a missing grant or a failed creation
  // falls through to the default tap.
  if (d.grants.listenEventPreflight()) tap = d.taps.createTap(true, takeoverEventMask(), callback);
  // The callback never changes or swallows an event, so a default tap listens as well.
  if (!tap) tap = d.taps.createTap(false, takeoverEventMask(), callback);
  if (!tap) return false;
  // Must precede the tap's thread, or the helper's first events could be judged without their
  // state id.
  core_.setOurSourceStateID(parts_.ourSourceStateID());
  {
    orv::MutexLock lock(tapModeLock_);
    // Stored before the tap runs, so reenableTap finds the id from the first callback on.
    eventTap_ = tap;
    tapMode_ = true;
  }
  d.taps.enable(*tap, true);
  tapThread_ = std::thread([&taps = d.taps, id = *tap] {
    pthread_setname_np(pthread_self(), "orv.takeover.tap");
    taps.runTap(id);
  });
  return true;
}

void EventTapTakeoverMonitor::startFrontHubTracking() {
  {
    orv::MutexLock lock(hubInputLock_);
    // An attempt that failed to make a tap leaves its observer in place; the upgrade's attempt
    // must not add a second.
    if (frontObserver_) return;
  }
  const auto front = parts_.desktop.workspace.frontmostApp();
  const bool hub = front && parts_.isHub(*front);
  const auto token = parts_.desktop.workspace.addActivationObserver(
      [this](const orv::desktop::RunningApp& app) {
        // Asked before the lock is taken, so hubInputLock_ is not held during the callback.
        const bool isHub = parts_.isHub(app);
        orv::MutexLock lock(hubInputLock_);
        frontHub_ = isHub;
      });
  orv::MutexLock lock(hubInputLock_);
  frontHub_ = hub;
  frontObserver_ = token;
}

bool EventTapTakeoverMonitor::frontIsHub() const {
  orv::MutexLock lock(hubInputLock_);
  return frontHub_;
}

// Answers from the cache when it can. An answer for (100, 100) also serves (102, 98) for under 250
// ms, while (103, 100) reads the windows again.
bool EventTapTakeoverMonitor::hubAtPoint(Point point) {
  const auto now = parts_.desktop.clock.now();
  {
    orv::MutexLock lock(hubInputLock_);
    if (hubAtCache_ &&
        now - hubAtCache_->at < kHubAtCacheAge &&
        std::abs(hubAtCache_->point.x - point.x) <= kHubAtCacheSlack &&
        std::abs(hubAtCache_->point.y - point.y) <= kHubAtCacheSlack)
      return hubAtCache_->hub;
  }
  bool hub = false;
  // The whole stack is searched, so a Hub window covered by another app's window still counts.
  for (const auto& app : parts_.windowStackAt(point))
    if (parts_.isHub(app)) {
      hub = true;
      break;
    }
  orv::MutexLock lock(hubInputLock_);
  // Stamped with the time before the read, so a slow read shortens the cache's life instead of
  // stretching it.
  hubAtCache_ = HubAt{now, point, hub};
  return hub;
}

bool EventTapTakeoverMonitor::upgradeToEventTap() {
  orv::MutexLock lock(takeoverMonitorLock_);
  if (!takeoverMonitorStarted_ || isTapMode() || parts_.pollOnly ||
      !parts_.desktop.grants.accessibilityTrusted())
    return false;
  if (!startEventTap()) return false;
  // The poller stops only once the tap has started, so a failed upgrade keeps polling. If both see
  // the same input meanwhile, the core's disarming under stateLock still gives one line.
  takeoverTimer_.cancel();
  takeoverTimer_ = orv::dispatch::Timer();
  parts_.log("takeover detection: upgraded to event tap");
  parts_.log("focus guard: active");
  return true;
}

bool EventTapTakeoverMonitor::isTapMode() const {
  orv::MutexLock lock(tapModeLock_);
  return tapMode_;
}

MonitorState EventTapTakeoverMonitor::monitorState() const {
  MonitorState state;
  {
    orv::MutexLock flag(takeoverStartedFlagLock_);
    state.started = takeoverStartedFlag_;
  }
  std::optional<orv::desktop::EventTaps::TapId> tap;
  {
    orv::MutexLock lock(tapModeLock_);
    state.tapMode = tapMode_;
    tap = eventTap_;
  }
  // Asked anew each time, because the grant can be withdrawn or the tap disabled after tapMode_
  // was set. Both queries run outside tapModeLock_.
  state.inputWatchLive = state.tapMode && tap && parts_.desktop.grants.accessibilityTrusted() &&
                         parts_.desktop.taps.isEnabled(*tap);
  return state;
}

}  // namespace pilotd
