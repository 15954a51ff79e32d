// The record of real user input and the consent rule.
#include "pilotd/confinement/user_input_record.h"

#include <chrono>
#include <cmath>

namespace pilotd {
namespace {

// Records the user's clicks and Cmd-Tabs and decides from them whether an activation was the
// user's choice. A mouse-down passes through the serial queue, where its window is looked up,
// before it reaches clicks_; a Cmd-Tab is stored at once on the caller's thread. userInputConsents
// drains that queue, turns the clicks into offsets from the activation, and tries the Cmd-Tab
// claim only when no click consents. userInputLock_ guards the stored state but is not held during
// the window lookup.
double secondsBetween(orv::desktop::Clock::TimePoint later,
                      orv::desktop::Clock::TimePoint earlier) {
  return std::chrono::duration<double>(later - earlier).count();
}

bool cmdTabConsents(std::optional<double> cmdTab) {
  // Negative means before the activation, and both ends count: -5.0 and 0 pass, -5.1 and 0.1 do
  // not.
  return cmdTab && *cmdTab >= -kConsentCmdTabLead && *cmdTab <= 0;
}

}  // namespace

bool userConsented(const std::vector<ClickSeen>& clicks, std::optional<double> cmdTab) {
  for (const ClickSeen& click : clicks) {
    if (std::abs(click.dt) > kConsentClickLead) continue;
    if (click.where == ClickTarget::target) return true;
    if (click.where == ClickTarget::dock && click.dt <= 0) return true;
  }
  return cmdTabConsents(cmdTab);
}

bool cmdTabAvailable(std::optional<pid_t> claimedBy, pid_t pid) {
  return !claimedBy || *claimedBy == pid;
}

std::optional<pid_t> cmdTabClaim(std::optional<pid_t> claimedBy, pid_t pid,
                                 std::optional<double> cmdTab) {
  // A Cmd-Tab out of range leaves the claim unchanged, so a pid that asks too late does not take
  // it.
  return cmdTabAvailable(claimedBy, pid) && cmdTabConsents(cmdTab) ? std::optional(pid)
                                                                   : claimedBy;
}

UserInputRecord::UserInputRecord(TopAppAt topAppAt)
    : topAppAt_(std::move(topAppAt)),
      userClickQueue_(orv::dispatch::SerialQueue::create("orv.desktop.helper.userclicks")) {}

// Queued blocks use `this`, so they must finish before the members are destroyed.
UserInputRecord::~UserInputRecord() { userClickQueue_->sync([] {}); }

void UserInputRecord::noteUserInputEvent(orv::desktop::EventType type,
                                         const orv::desktop::Event& event,
                                         orv::desktop::Clock::TimePoint at) {
  using orv::desktop::EventType;
  if (type == EventType::leftMouseDown || type == EventType::rightMouseDown ||
      type == EventType::otherMouseDown) {
    userClickQueue_->async([this, point = event.location, at] {
      UserClick click{.at = at};
      // A click with no app found is still stored, with topPid 0, and takes one of the kept
      // places.
      if (const auto top = topAppAt_ ? topAppAt_(point) : std::nullopt) {
        click.topPid = top->pid();
        click.onDock = top->bundleId == kDockBundleId;
      }
      noteClick(click);
    });
    return;
  }
  if (type == EventType::keyDown &&
      event.integerField(orv::desktop::kCGKeyboardEventKeycode) == kTabKeyCode &&
      (event.flags & orv::desktop::kCGEventFlagMaskCommand) != 0)
    noteCmdTab(at);
}

void UserInputRecord::noteClick(const UserClick& click) {
  orv::MutexLock lock(userInputLock_);
  clicks_.push_back(click);
  while (clicks_.size() > kUserClicksKept) clicks_.pop_front();
}

void UserInputRecord::noteCmdTab(orv::desktop::Clock::TimePoint at) {
  orv::MutexLock lock(userInputLock_);
  lastCmdTab_ = at;
  cmdTabClaimedBy_.reset();
}

bool UserInputRecord::userInputConsents(pid_t pid, orv::desktop::Clock::TimePoint at) {
  // Clicks the tap saw before this moment are stored first.
  userClickQueue_->sync([] {});
  std::vector<ClickSeen> seen;
  {
    // Taken only after the drain: the queued blocks need this lock in noteClick, so holding it
    // while waiting would deadlock.
    orv::MutexLock lock(userInputLock_);
    for (const UserClick& click : clicks_) {
      const double dt = secondsBetween(click.at, at);
      if (dt < -kConsentClickLead) continue;
      const ClickTarget where = click.topPid == pid ? ClickTarget::target
                                : click.onDock      ? ClickTarget::dock
                                                    : ClickTarget::other;
      seen.push_back({dt, where});
    }
  }
  // Passing no Cmd-Tab here leaves it to claimCmdTab, and a consenting click skips that call, so
  // the Cmd-Tab stays free for another app.
  return userConsented(seen, std::nullopt) || claimCmdTab(pid, at);
}

bool UserInputRecord::claimCmdTab(pid_t pid, orv::desktop::Clock::TimePoint at) {
  orv::MutexLock lock(userInputLock_);
  std::optional<double> d;
  if (lastCmdTab_) d = secondsBetween(*lastCmdTab_, at);
  cmdTabClaimedBy_ = cmdTabClaim(cmdTabClaimedBy_, pid, d);
  // A claim outlives its five seconds, so the time is tested again: a pid that claimed at 1 s
  // still holds it at 6 s, but d is then -6.
  return cmdTabClaimedBy_ == pid && cmdTabConsents(d);
}

std::size_t UserInputRecord::clickCount() const {
  orv::MutexLock lock(userInputLock_);
  return clicks_.size();
}

}  // namespace pilotd
