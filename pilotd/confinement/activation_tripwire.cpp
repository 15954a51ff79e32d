// The activation tripwire: targets, op brackets, notes and the judgement of each
// activation.
#include "pilotd/confinement/activation_tripwire.h"

#include <chrono>
#include <limits>

#include "pilotd/core/monitor_state.h"
#include "pilotd/core/overlay_label.h"

namespace pilotd {
namespace {

using orv::desktop::Clock;
using orv::desktop::RunningApp;

double seconds(Clock::Duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

std::shared_ptr<WorkspaceActivationTripwire> WorkspaceActivationTripwire::create(Parts parts) {
  std::shared_ptr<WorkspaceActivationTripwire> tripwire(
      new WorkspaceActivationTripwire(std::move(parts)));
  std::weak_ptr<WorkspaceActivationTripwire> weak = tripwire;
  // The restorer is owned by `parts_` and keeps this callback, so a strong reference here would
  // form a cycle and neither object would be freed. It is set after construction because a weak
  // reference needs an existing shared owner.
  tripwire->parts_.restorer->setNoteHelperActivation([weak](const RunningApp& app) {
    if (auto self = weak.lock()) self->noteHelperActivation(app);
  });
  return tripwire;
}

WorkspaceActivationTripwire::WorkspaceActivationTripwire(Parts parts)
    : parts_(std::move(parts)),
      tripQueue_(orv::dispatch::SerialQueue::create("orv.desktop.helper.tripwire")) {}

void WorkspaceActivationTripwire::ensureActivationTripwire() {
  // Runs on every call, ahead of the early return below, so a monitor can still be upgraded after
  // the observer is in place.
  if (!parts_.monitor->ensureTakeoverMonitor()) parts_.monitor->upgradeToEventTap();
  {
    orv::MutexLock start(tripStartLock_);
    if (tripStarted_) return;
    tripStarted_ = true;
    // Read before `tripLock_` is taken. It only seeds the user's front app and does not replace
    // one already recorded.
    const auto front = parts_.desktop.workspace.frontmostApp();
    orv::MutexLock lock(tripLock_);
    if (!tripUserFront_) tripUserFront_ = front;
  }
  std::weak_ptr<WorkspaceActivationTripwire> weak = weak_from_this();
  // The observer owns a reference to the queue but not to the tripwire. An activation that arrives
  // late can still be queued, and its task then finds the weak reference empty and does nothing.
  parts_.desktop.workspace.addActivationObserver([weak, queue = tripQueue_](const RunningApp& app) {
    queue->async([weak, app] {
      if (auto self = weak.lock()) self->tripwireActivated(app);
    });
  });
}

// Counts rather than flags, since ops of one actor may overlap: with two running, the first end
// takes the count from 2 to 1 and the tag still counts as running.
void WorkspaceActivationTripwire::tripwireOpBegan(std::string_view tag) {
  orv::MutexLock lock(tripLock_);
  auto it = tripOpsRunning_.find(tag);
  if (it == tripOpsRunning_.end()) it = tripOpsRunning_.emplace(std::string(tag), 0).first;
  ++it->second;
}

void WorkspaceActivationTripwire::tripwireOpEnded(std::string_view tag) {
  const auto now = parts_.desktop.clock.now();
  orv::MutexLock lock(tripLock_);
  // An absent count counts as 1, so an unmatched end leaves no entry behind.
  if (auto it = tripOpsRunning_.find(tag); it != tripOpsRunning_.end() && --it->second <= 0)
    tripOpsRunning_.erase(it);
  // The end time is stored even while other ops of the tag still run, and the latest end replaces
  // the earlier ones.
  tripLastOpEnd_.insert_or_assign(std::string(tag), now);
}

// Taking a note removes it, so it is delivered once. A tag holds one note at a time, the newest.
std::optional<std::string> WorkspaceActivationTripwire::takeNote(std::string_view tag) {
  orv::MutexLock lock(tripLock_);
  auto it = tripNotes_.find(tag);
  if (it == tripNotes_.end()) return std::nullopt;
  std::string note = std::move(it->second);
  tripNotes_.erase(it);
  return note;
}

std::optional<std::string> WorkspaceActivationTripwire::peekNote(std::string_view tag) {
  orv::MutexLock lock(tripLock_);
  auto it = tripNotes_.find(tag);
  if (it == tripNotes_.end()) return std::nullopt;
  return it->second;
}

void WorkspaceActivationTripwire::noteHelperActivation(const RunningApp& app) {
  const auto now = parts_.desktop.clock.now();
  orv::MutexLock lock(tripLock_);
  // Only the latest activation is remembered. One of another app replaces it, and the earlier app
  // then has no helper cause on record.
  tripLastHelperActivation_ = {app.pid(), now};
}

void WorkspaceActivationTripwire::noteTarget(const RunningApp& app, std::string_view tag) {
  const auto now = parts_.desktop.clock.now();
  orv::MutexLock lock(tripLock_);
  // An app belongs to the last tag that touched it, and that actor gets the note. Old entries are
  // removed only once the map is large, so a small map may hold expired targets; their age is
  // therefore judged again at each activation.
  tripTargets_.insert_or_assign(app.pid(), Target{std::string(tag), now});
  if (tripTargets_.size() <= kTripwireTargetPruneSize) return;
  std::erase_if(tripTargets_, [&](const auto& entry) {
    return seconds(now - entry.second.lastUsed) > kTripwireTargetTTL;
  });
}

void WorkspaceActivationTripwire::tripwireActivated(const RunningApp& app) {
  // This is the time of judging, which is later than the activation itself when the queue is busy.
  const auto now = parts_.desktop.clock.now();
  // Only reported in the event; nothing here is decided by it.
  const double hidIdle = parts_.hidIdle();
  double sinceInject = 0;
  {
    orv::MutexLock state(parts_.takeover.stateLock);
    sinceInject = seconds(now - parts_.takeover.lastInjectEnd);
  }
  std::optional<Target> target;
  {
    orv::MutexLock lock(tripLock_);
    // Copied, because `noteTarget` may replace or prune the entry once the lock is released.
    if (auto it = tripTargets_.find(app.pid()); it != tripTargets_.end()) target = it->second;
  }
  // Without a target the activation may still take the Cmd-Tab claim.
  bool consented = false;
  if (target)
    consented = parts_.userInput->userInputConsents(app.pid(), now);
  else
    parts_.userInput->claimCmdTab(app.pid(), now);

  orv::MutexLock lock(tripLock_);
  // Infinity stands for "never", so it fails every "less than" test against a time limit without a
  // special case.
  double sinceHelper = std::numeric_limits<double>::infinity();
  if (tripLastHelperActivation_ && tripLastHelperActivation_->first == app.pid())
    sinceHelper = seconds(now - tripLastHelperActivation_->second);
  TripwireWindow window = TripwireWindow::expired;
  double targetAge = std::numeric_limits<double>::infinity();
  if (target) {
    const auto running = tripOpsRunning_.find(target->tag);
    const auto ended = tripLastOpEnd_.find(target->tag);
    targetAge = seconds(now - target->lastUsed);
    window = tripwireWindow(
        targetAge, running != tripOpsRunning_.end() && running->second > 0,
        ended == tripLastOpEnd_.end() ? std::nullopt
                                      : std::optional<double>(seconds(now - ended->second)));
  }

  if (!activationUnexplained(target.has_value(), targetAge, consented, sinceHelper,
                             sinceInject)) {
    // The smaller of the two ages decides, so either a recent activation of this app by the helper
    // or recent injected input is enough to count as the helper's doing.
    const bool helperCaused = std::min(sinceHelper, sinceInject) < kTripwireHelperQuiet;
    if (tripwireIsUserFront(target.has_value(), consented, helperCaused, window))
      tripUserFront_ = app;
    return;
  }

  std::vector<Clock::TimePoint> recent;
  // Keeps only the attempts inside the window. With three allowed in 30 s, attempts at 0, 10 and
  // 20 s block one at 25 s, while at 31 s the first has dropped out and one more is possible.
  for (const auto at : tripRestores_[app.pid()])
    if (seconds(now - at) < kTripwireRestoreWindow) recent.push_back(at);
  const MonitorState monitor = parts_.monitor->monitorState();
  std::optional<RunningApp> userFront;
  // If the activated app is itself the recorded front there is nothing to give back to. The
  // instance is compared as well as the pid, since a pid can be reused by another process after
  // the app quits.
  if (tripUserFront_ && tripUserFront_->pid() != app.pid()) {
    const auto current = parts_.desktop.workspace.runningApp(tripUserFront_->pid());
    if (current && current->instance == tripUserFront_->instance && !current->terminated)
      userFront = tripUserFront_;
  }
  const std::optional<std::string> skip = tripwireSkipReason(
      static_cast<int>(recent.size()), userFront.has_value(), monitor.inputWatchLive, window);
  // Recorded before the attempt is made, so one that fails uses up the allowance too.
  if (!skip) recent.push_back(now);
  tripRestores_[app.pid()] = std::move(recent);
  // The restorer may report its own activation through `noteHelperActivation`, which takes
  // `tripLock_`, so it must be called with the lock released.
  lock.unlock();

  const std::string name = app.localizedName.value_or(app.bundleId.value_or("the app"));
  bool requested = false;
  // Using `*userFront` relies on `tripwireSkipReason` giving a reason whenever there is no user
  // front.
  if (!skip)
    requested = parts_.restorer->restoreFocus(*userFront, app, "self_activation");
  else if (*skip == "no_event_tap")
    parts_.restorer->logReportOnly(app, "self_activation");
  {
    orv::MutexLock relock(tripLock_);
    // Left whether or not a restore was requested; the text tells which. Reading `target` relies
    // on `activationUnexplained` being false for an app without one.
    tripNotes_.insert_or_assign(target->tag, tripwireNoteText(name, requested));
  }
  orv::json::Value event;
  event["event"] = "activation_unexplained";
  event["app_id"] = app.bundleId.value_or("");
  event["app_name"] = overlayLabel(name);
  event["pid"] = static_cast<std::int64_t>(app.pid());
  event["actor_tag"] = target->tag;
  event["hid_idle_s"] = roundedTenths(hidIdle);
  // Says that a restore was asked for, not that the front has already changed.
  event["restore_requested"] = requested;
  event["focus_guard"] = focusGuardMode(monitor.started, monitor.inputWatchLive);
  event["window"] = std::string(tripwireWindowName(window));
  if (skip) event["skip_reason"] = *skip;
  parts_.emit(event);
}

void WorkspaceActivationTripwire::drain() {
  // The queue is serial, so this empty task runs after all those queued before it.
  tripQueue_->sync([] {});
}

std::optional<RunningApp> WorkspaceActivationTripwire::userFront() const {
  orv::MutexLock lock(tripLock_);
  return tripUserFront_;
}

}  // namespace pilotd
