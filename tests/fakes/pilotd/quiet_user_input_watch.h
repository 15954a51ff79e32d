// An activation tripwire and a focus guard that watch nothing, for tests of ops that
// tell them of targets, launches and the helper's own activations but do not test what
// they then do: no activation is judged, no note is left, no front is put back.
#pragma once

#include "pilotd/core/activation_tripwire.h"
#include "pilotd/core/focus_guard.h"

namespace pilotd::testing {

class QuietTripwire final : public ActivationTripwire {
 public:
  void ensureActivationTripwire() override {}
  void tripwireOpBegan(std::string_view /*tag*/) override {}
  void tripwireOpEnded(std::string_view /*tag*/) override {}
  std::optional<std::string> takeNote(std::string_view /*tag*/) override { return std::nullopt; }
  std::optional<std::string> peekNote(std::string_view /*tag*/) override { return std::nullopt; }
  void noteHelperActivation(const orv::desktop::RunningApp& /*app*/) override {}
  void noteTarget(const orv::desktop::RunningApp& /*app*/, std::string_view /*tag*/) override {}
};

class QuietFocusGuard final : public FocusGuard {
 public:
  void guardLaunchFocus(const orv::desktop::RunningApp& /*app*/,
                        const std::optional<orv::desktop::RunningApp>& /*previous*/,
                        orv::desktop::Clock::TimePoint /*start*/) override {}
};

}  // namespace pilotd::testing
