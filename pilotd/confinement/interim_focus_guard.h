// The focus guard until it is built: a launched app that takes the front by itself is
// left there.
#pragma once

#include "pilotd/core/focus_guard.h"

namespace pilotd {

class InterimFocusGuard final : public FocusGuard {
 public:
  void guardLaunchFocus(const orv::desktop::RunningApp& /*app*/,
                        const std::optional<orv::desktop::RunningApp>& /*previous*/,
                        orv::desktop::Clock::TimePoint /*start*/) override {}
};

}  // namespace pilotd
