// The focus guard of one serve process: the launch guard that runs after every
// background launch, and the assembly of the pieces that watch the user's real input
// together: the takeover monitor (whose event tap feeds the record of real clicks and
// Cmd-Tab), the record itself, the focus restorer, and the activation tripwire that
// shares the record and the restorer.
#pragma once

#include <memory>

#include "pilotd/confinement/focus_restore.h"
#include "pilotd/confinement/input_gate.h"
#include "pilotd/confinement/user_input_record.h"
#include "pilotd/core/focus_guard.h"
#include "pilotd/core/helper_context.h"
#include "pilotd/core/takeover_monitor.h"

namespace pilotd {

class LaunchFocusGuard final : public FocusGuard {
 public:
  struct Parts {
    const orv::desktop::Desktop& desktop;
    std::shared_ptr<TakeoverMonitor> monitor;
    std::shared_ptr<UserInputRecord> userInput;
    std::shared_ptr<FocusRestorer> restorer;
  };

  explicit LaunchFocusGuard(Parts parts) : parts_(std::move(parts)) {}

  /// Starts the takeover monitor (or moves it to the event tap) and runs the launch
  /// guard's passes on the global pool; returns at once.
  void guardLaunchFocus(const orv::desktop::RunningApp& app,
                        const std::optional<orv::desktop::RunningApp>& previous,
                        orv::desktop::Clock::TimePoint start) override;

 private:
  Parts parts_;
};

/// Sets the context's takeover monitor, activation tripwire and focus guard, all
/// sharing one record of real input and one focus restorer. ORV_DESKTOP_TAKEOVER set
/// to "poll" keeps the monitor off the event tap. The monitor tells the helper's own
/// events by the state id of `gate`'s event source.
void installUserInputWatch(HelperContext& context, std::shared_ptr<InputGate> gate);

}  // namespace pilotd
