// The activation tripwire: background ops drive apps without activating them, yet a
// driven app may come to the front by itself (an action opened a window or a sheet).
// The tripwire remembers which apps each actor's background ops touched; when one of
// them comes to the front with no user input and no cause of the helper's own, it gives
// the front back to the user's app (at most three attempts per app in 30 s, and only
// while real input is watched), leaves a note for the actor's next snapshot and emits
// an `activation_unexplained` event. Every other activation the user caused updates the
// user's front app, the target of later restores.
//
// Activations are handled one at a time on the tripwire's own serial queue, in the
// order they came; the workspace observer only hands the app over. The observer holds a
// weak reference, so a late activation never reaches a freed tripwire.
//
// Lock order: the takeover state's `stateLock` is taken and released before `tripLock`;
// the consent test, the restore and the event lines run with `tripLock` released;
// `tripStartLock` is taken before `tripLock`, never after.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/dispatch/mutex.h"
#include "base/dispatch/serial_queue.h"
#include "base/json/json.h"
#include "pilotd/confinement/focus_restore.h"
#include "pilotd/confinement/tripwire_rules.h"
#include "pilotd/confinement/user_input_record.h"
#include "pilotd/core/activation_tripwire.h"
#include "pilotd/core/takeover_monitor.h"
#include "pilotd/core/takeover_state.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

class WorkspaceActivationTripwire final
    : public ActivationTripwire,
      public std::enable_shared_from_this<WorkspaceActivationTripwire> {
 public:
  /// Seconds since the last real input of any kind (HID idle time).
  using HidIdle = std::function<double()>;

  struct Parts {
    const orv::desktop::Desktop& desktop;
    TakeoverState& takeover;
    std::shared_ptr<TakeoverMonitor> monitor;
    std::shared_ptr<UserInputRecord> userInput;
    std::shared_ptr<FocusRestorer> restorer;
    std::function<void(const orv::json::Value& line)> emit;
    HidIdle hidIdle;
  };

  /// Made shared: the observer refers back to it weakly. Tells the restorer of the
  /// helper's own activations.
  static std::shared_ptr<WorkspaceActivationTripwire> create(Parts parts);

  void ensureActivationTripwire() override;
  void tripwireOpBegan(std::string_view tag) override;
  void tripwireOpEnded(std::string_view tag) override;
  std::optional<std::string> takeNote(std::string_view tag) override;
  std::optional<std::string> peekNote(std::string_view tag) override;
  void noteHelperActivation(const orv::desktop::RunningApp& app) override;
  void noteTarget(const orv::desktop::RunningApp& app, std::string_view tag) override;

  /// Judges one activation (the observer runs this on the tripwire's queue).
  void tripwireActivated(const orv::desktop::RunningApp& app);
  /// Waits until every activation observed so far has been judged.
  void drain();
  /// The app the user last brought to the front, as recorded.
  [[nodiscard]] std::optional<orv::desktop::RunningApp> userFront() const;

 private:
  explicit WorkspaceActivationTripwire(Parts parts);

  struct Target {
    std::string tag;
    orv::desktop::Clock::TimePoint lastUsed;
  };

  Parts parts_;
  const std::shared_ptr<orv::dispatch::SerialQueue> tripQueue_;

  orv::Mutex tripStartLock_;
  bool tripStarted_ GUARDED_BY(tripStartLock_) = false;

  mutable orv::Mutex tripLock_;
  std::map<pid_t, Target> tripTargets_ GUARDED_BY(tripLock_);
  std::map<std::string, int, std::less<>> tripOpsRunning_ GUARDED_BY(tripLock_);
  std::map<std::string, orv::desktop::Clock::TimePoint, std::less<>> tripLastOpEnd_
      GUARDED_BY(tripLock_);
  std::optional<std::pair<pid_t, orv::desktop::Clock::TimePoint>> tripLastHelperActivation_
      GUARDED_BY(tripLock_);
  std::map<pid_t, std::vector<orv::desktop::Clock::TimePoint>> tripRestores_
      GUARDED_BY(tripLock_);
  std::map<std::string, std::string, std::less<>> tripNotes_ GUARDED_BY(tripLock_);
  std::optional<orv::desktop::RunningApp> tripUserFront_ GUARDED_BY(tripLock_);
};

}  // namespace pilotd
