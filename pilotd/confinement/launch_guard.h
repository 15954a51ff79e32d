// The launch guard: for a few seconds after an app was launched in the background, it
// watches whether that app takes the front by itself and, unless the user chose it (a
// click or Cmd-Tab), gives the front back to the app the user was using, at most twice.
// It runs in passes; each pass reads the clock, the front app and (until the first one
// shows) the launched app's windows. The focus guard runs the passes every 50 ms.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

#include "pilotd/confinement/focus_restore.h"
#include "pilotd/confinement/user_input_record.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// The guard always runs at least this long after the launch started...
inline constexpr double kLaunchGuardSeconds = 3.0;
/// ...at most this long while the launched app has shown no window...
inline constexpr double kLaunchGuardMaxSeconds = 8.0;
/// ...and until this long after its first window appeared.
inline constexpr double kLaunchGuardAfterWindow = 0.5;
/// Restores per guard.
inline constexpr int kLaunchGuardMaxRestores = 2;
/// A restore younger than this is still in flight.
inline constexpr double kLaunchGuardRestoreSettle = 0.5;
/// The pause between passes.
inline constexpr std::chrono::milliseconds kLaunchGuardPass{50};

/// The guard keeps running `elapsed` seconds after the launch started; `windowSeenAt`
/// is when the first window was seen, none before.
bool launchGuardActive(double elapsed, std::optional<double> windowSeenAt);
/// The launched app is in front, a different previous app exists, and the user did
/// not choose the launched app.
bool shouldRestoreFocus(std::optional<pid_t> frontPid, pid_t targetPid,
                        std::optional<pid_t> previousPid, bool consented);
/// The target is in front less than 0.5 s after the guard's own restore: that restore
/// is still in flight.
bool restoreInFlight(bool frontIsTarget, std::optional<double> sinceRestore);

class LaunchGuard {
 public:
  struct Parts {
    const orv::desktop::Desktop& desktop;
    UserInputRecord& userInput;
    FocusRestorer& restorer;
    /// Real user input is watched right now (a live event tap).
    std::function<bool()> inputWatchLive;
  };

  /// A guard for `app`, launched at `start` while `previous` was in front.
  LaunchGuard(Parts parts, orv::desktop::RunningApp app, orv::desktop::RunningApp previous,
              orv::desktop::Clock::TimePoint start);

  /// One pass at the clock's time; false once the guard has ended.
  bool pass();
  /// The launched app's process has ended.
  [[nodiscard]] bool appTerminated() const;

 private:
  Parts parts_;
  const orv::desktop::RunningApp app_;
  orv::desktop::RunningApp previous_;
  const orv::desktop::Clock::TimePoint start_;
  orv::desktop::AXElementRef element_;
  std::optional<orv::desktop::Clock::TimePoint> activatedAt_;
  std::optional<orv::desktop::Clock::TimePoint> lastRestore_;
  std::optional<double> windowSeenAt_;
  int restores_ = 0;
};

}  // namespace pilotd
