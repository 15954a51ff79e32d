// What the rest of pilotd asks of the activation tripwire: the bracket around every
// background op (so an app that activates itself meanwhile is judged against the op's
// actor), the actor's pending note that the op's reply carries, and the notes that tell
// it which activations are the helper's own and which apps are an actor's targets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/workspace.h"

namespace pilotd {

class ActivationTripwire {
 public:
  virtual ~ActivationTripwire() = default;
  /// Starts the tripwire once (and asks the takeover monitor to watch real input).
  virtual void ensureActivationTripwire() = 0;
  /// A background op of the actor with this tag ("" without an actor) begins or ends.
  virtual void tripwireOpBegan(std::string_view tag) = 0;
  virtual void tripwireOpEnded(std::string_view tag) = 0;
  /// The actor's pending note, removed (take) or left pending (peek).
  virtual std::optional<std::string> takeNote(std::string_view tag) = 0;
  virtual std::optional<std::string> peekNote(std::string_view tag) = 0;
  /// The activation that follows is the helper's own (tripwireNoteHelperActivation).
  virtual void noteHelperActivation(const orv::desktop::RunningApp& app) = 0;
  /// The app is a target of the actor with this tag (tripwireNoteTarget).
  virtual void noteTarget(const orv::desktop::RunningApp& app, std::string_view tag) = 0;
};

}  // namespace pilotd
