// What the rest of pilotd asks of the focus guard: to watch over the user's front app
// while an app launched in the background starts (guardLaunchFocus).
#pragma once

#include <optional>

#include "platform/desktop/clock.h"
#include "platform/desktop/workspace.h"

namespace pilotd {

class FocusGuard {
 public:
  virtual ~FocusGuard() = default;
  /// Puts `previous` back in front if the launched `app` takes the front by itself
  /// soon after `start`.
  virtual void guardLaunchFocus(const orv::desktop::RunningApp& app,
                                const std::optional<orv::desktop::RunningApp>& previous,
                                orv::desktop::Clock::TimePoint start) = 0;
};

}  // namespace pilotd
