// What the dispatcher asks of the activation tripwire around every background op: the
// bracket that counts the op as running (so an app that activates itself meanwhile is
// judged against the op's actor), and the pending note of an actor that the op's reply
// carries.
//
// The tripwire itself is not built yet; until it is, `UnbuiltActivationTripwire` counts
// nothing and never has a note, so no reply carries "activated".
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
};

/// The stand-in until the activation tripwire exists: no bracket, no notes.
class UnbuiltActivationTripwire final : public ActivationTripwire {
 public:
  void ensureActivationTripwire() override {}
  void tripwireOpBegan(std::string_view /*tag*/) override {}
  void tripwireOpEnded(std::string_view /*tag*/) override {}
  std::optional<std::string> takeNote(std::string_view /*tag*/) override { return std::nullopt; }
  std::optional<std::string> peekNote(std::string_view /*tag*/) override { return std::nullopt; }
};

}  // namespace pilotd
