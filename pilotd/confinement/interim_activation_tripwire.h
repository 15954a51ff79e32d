// The activation tripwire until it is built: no bracket, no notes, and nothing learnt
// from the helper's own activations or an actor's targets, so no reply carries
// "activated" and no activation is reported.
#pragma once

#include "pilotd/core/activation_tripwire.h"

namespace pilotd {

class InterimActivationTripwire final : public ActivationTripwire {
 public:
  void ensureActivationTripwire() override {}
  void tripwireOpBegan(std::string_view /*tag*/) override {}
  void tripwireOpEnded(std::string_view /*tag*/) override {}
  std::optional<std::string> takeNote(std::string_view /*tag*/) override { return std::nullopt; }
  std::optional<std::string> peekNote(std::string_view /*tag*/) override { return std::nullopt; }
  void noteHelperActivation(const orv::desktop::RunningApp& /*app*/) override {}
  void noteTarget(const orv::desktop::RunningApp& /*app*/, std::string_view /*tag*/) override {}
};

}  // namespace pilotd
