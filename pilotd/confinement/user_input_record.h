// The user's real mouse-downs and Cmd-Tab presses, and the consent rule they feed: an
// app that came to the front just after the user clicked it (or the Dock), or after a
// Cmd-Tab, was the user's choice. One Cmd-Tab consents for one app only: the first that
// claims it within five seconds.
//
// The takeover monitor's event tap hands it every real input event; a mouse-down is
// looked up (which app's window lies under it) and stored on a serial queue of its own,
// so the tap's thread never waits for the window list. The activation tripwire and the
// launch guard ask it; the consent test first lets the clicks seen so far be stored.
// All members may be called from any thread.
#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/dispatch/mutex.h"
#include "base/dispatch/serial_queue.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/events.h"
#include "platform/desktop/workspace.h"

namespace pilotd {

/// A real click this close to an activation (either side) counts as consent.
inline constexpr double kConsentClickLead = 1.5;
/// A real Cmd-Tab up to this long before an activation counts as consent.
inline constexpr double kConsentCmdTabLead = 5.0;
/// Clicks kept.
inline constexpr std::size_t kUserClicksKept = 8;

/// Where a recorded click landed relative to an activated app.
enum class ClickTarget { other = 0, target = 1, dock = 2 };

/// One click relative to an activation: seconds after it (negative before), and where.
struct ClickSeen {
  double dt = 0;
  ClickTarget where = ClickTarget::other;
};

/// A click on the target within 1.5 s either side, or on the Dock before the
/// activation, or a Cmd-Tab 0 to 5 s before it.
bool userConsented(const std::vector<ClickSeen>& clicks, std::optional<double> cmdTab);
/// The Cmd-Tab is free for this pid: unclaimed or claimed by it.
bool cmdTabAvailable(std::optional<pid_t> claimedBy, pid_t pid);
/// Who holds the Cmd-Tab claim once `pid` asks about an activation that came `cmdTab`
/// seconds after the last Cmd-Tab (none when no Cmd-Tab was seen): `pid` when the claim
/// was free for it and the Cmd-Tab lies 0 to 5 s before; otherwise `claimedBy`.
std::optional<pid_t> cmdTabClaim(std::optional<pid_t> claimedBy, pid_t pid,
                                 std::optional<double> cmdTab);

/// One real mouse-down.
struct UserClick {
  orv::desktop::Clock::TimePoint at;
  pid_t topPid = 0;     ///< owner of the topmost window at the click point; 0 for none
  bool onDock = false;  ///< that owner is the Dock
};

/// The Dock's bundle id: a click on it before an activation is consent.
inline constexpr std::string_view kDockBundleId = "com.apple.dock";
/// The Tab key's virtual key code.
inline constexpr std::int64_t kTabKeyCode = 48;

class UserInputRecord {
 public:
  /// The app that owns the topmost window at a point; none when no app does.
  using TopAppAt = std::function<std::optional<orv::desktop::RunningApp>(orv::desktop::Point)>;

  /// `topAppAt` places the clicks that `noteUserInputEvent` records.
  explicit UserInputRecord(TopAppAt topAppAt = {});
  /// Waits for the clicks still being placed.
  ~UserInputRecord();
  UserInputRecord(const UserInputRecord&) = delete;
  UserInputRecord& operator=(const UserInputRecord&) = delete;

  /// One real input event seen at `at`: a mouse-down is stored as a click (on the click
  /// queue, asynchronously); a Cmd-Tab key-down (Command held, other modifiers or not)
  /// is noted; every other event is ignored.
  void noteUserInputEvent(orv::desktop::EventType type, const orv::desktop::Event& event,
                          orv::desktop::Clock::TimePoint at);
  /// Keeps the newest `kUserClicksKept` clicks.
  void noteClick(const UserClick& click);
  /// A real Cmd-Tab key-down: the claim starts afresh.
  void noteCmdTab(orv::desktop::Clock::TimePoint at);
  /// Click consent for the app activated at `at`, else `claimCmdTab`.
  bool userInputConsents(pid_t pid, orv::desktop::Clock::TimePoint at);
  /// Cmd-Tab consent, claiming the Cmd-Tab for this pid when it is free.
  bool claimCmdTab(pid_t pid, orv::desktop::Clock::TimePoint at);
  [[nodiscard]] std::size_t clickCount() const;

 private:
  const TopAppAt topAppAt_;
  const std::shared_ptr<orv::dispatch::SerialQueue> userClickQueue_;
  mutable orv::Mutex userInputLock_;
  std::deque<UserClick> clicks_ GUARDED_BY(userInputLock_);
  std::optional<orv::desktop::Clock::TimePoint> lastCmdTab_ GUARDED_BY(userInputLock_);
  std::optional<pid_t> cmdTabClaimedBy_ GUARDED_BY(userInputLock_);
};

}  // namespace pilotd
