// The launch guard's passes and rules.
#include "pilotd/confinement/launch_guard.h"

#include <algorithm>
#include <chrono>

#include "pilotd/core/ax_attr.h"

namespace pilotd {
namespace {

using orv::desktop::Clock;
using orv::desktop::RunningApp;

// Each pass samples the clock, the launched app and the front app, then lets the rule functions
// decide whether to wait, give the front back or end. Between passes the guard remembers when the
// app took the front, when it last restored, when a window first showed and how many restores were
// made. The end is reported only through the false result of pass(), so the caller has to stop
// there.
constexpr float kLaunchGuardAXTimeout = 0.3F;

double seconds(Clock::Duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

bool launchGuardActive(double elapsed, std::optional<double> windowSeenAt) {
  if (elapsed < kLaunchGuardSeconds) return true;
  if (!windowSeenAt) return elapsed < kLaunchGuardMaxSeconds;
  // A window first seen at 4.0 s keeps the guard until 4.5 s; one seen at 1.0 s leaves the end at
  // 3.0 s.
  return elapsed < std::max(*windowSeenAt + kLaunchGuardAfterWindow, kLaunchGuardSeconds);
}

bool shouldRestoreFocus(std::optional<pid_t> frontPid, pid_t targetPid,
                        std::optional<pid_t> previousPid, bool consented) {
  return frontPid && *frontPid == targetPid && previousPid && *previousPid > 0 &&
         *previousPid != targetPid && !consented;
}

bool restoreInFlight(bool frontIsTarget, std::optional<double> sinceRestore) {
  return frontIsTarget && sinceRestore && *sinceRestore < kLaunchGuardRestoreSettle;
}

LaunchGuard::LaunchGuard(Parts parts, RunningApp app, RunningApp previous,
                         Clock::TimePoint start)
    : parts_(std::move(parts)),
      app_(std::move(app)),
      previous_(std::move(previous)),
      start_(start),
      element_(applicationElement(parts_.desktop.accessibility, app_.instance)) {
  // The timeout bounds each read of an app that may still be starting, so a slow answer can't hold
  // up a pass for long.
  if (element_) element_->setMessagingTimeout(kLaunchGuardAXTimeout);
}

bool LaunchGuard::appTerminated() const {
  const auto now = parts_.desktop.workspace.runningApp(app_.pid());
  // The instance is compared too, because the system can give a dead process's pid to a new one.
  return !now || now->instance != app_.instance || now->terminated;
}

bool LaunchGuard::pass() {
  if (appTerminated()) return false;
  const Clock::TimePoint now = parts_.desktop.clock.now();
  const double elapsed = seconds(now - start_);
  if (!windowSeenAt_ && element_) {
    const auto windows = axAttr(*element_, "AXWindows");
    const auto* list = windows ? windows->get<orv::desktop::AXValue::Array>() : nullptr;
    if (list && !list->empty()) windowSeenAt_ = elapsed;
  }
  if (!launchGuardActive(elapsed, windowSeenAt_)) return false;

  const std::optional<RunningApp> front = parts_.desktop.workspace.frontmostApp();
  const pid_t frontPid = front ? front->pid() : 0;
  const bool frontIsApp = frontPid == app_.pid();
  // This comes before the takeover is noted: a restore that hasn't landed yet must not be counted
  // as a second one.
  if (restoreInFlight(frontIsApp,
                      lastRestore_ ? std::optional(seconds(now - *lastRestore_)) : std::nullopt))
    return true;
  if (frontIsApp) {
    // Kept from the first pass that saw the app in front, so consent is judged against that
    // moment.
    if (!activatedAt_) activatedAt_ = now;
    const bool consented = parts_.userInput.userInputConsents(app_.pid(), *activatedAt_);
    if (!shouldRestoreFocus(frontPid, app_.pid(), previous_.pid(), consented)) return false;
    if (!parts_.inputWatchLive()) {
      parts_.restorer.logReportOnly(app_, "launch");
      return false;
    }
    if (!parts_.restorer.restoreFocus(previous_, app_, "launch")) return false;
    activatedAt_.reset();
    lastRestore_ = now;
    // The first restore gives 1 < 2 and goes on; the second gives 2 < 2 and ends the guard.
    return ++restores_ < kLaunchGuardMaxRestores;
  }
  activatedAt_.reset();
  // With another app in front the restore is over, so the next takeover is handled at once.
  lastRestore_.reset();
  if (front) previous_ = *front;
  return true;
}

}  // namespace pilotd
