// The pairing prompt of one serve process: `pairing_prompt` validates its request,
// reserves the one prompt slot, shows the pairing panel on the main thread, waits up
// to 30 seconds for the person's decision (polling every 0.25 s for the deadline and
// for the agent taking the pointer), releases the slot, closes the panel and answers.
//
// The op runs detached on the global pool and blocks one of its threads while it
// waits; the panel is made, shown and closed only on the main thread, always by
// asynchronous submission, and `prompt.panel` is written only there. The self-test ops
// (pairing_selftest_ops.h) share the reservations and the wait.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "base/json/json.h"
#include "pilotd/consent/pairing_panel.h"
#include "pilotd/consent/pairing_prompt.h"
#include "pilotd/consent/pairing_reservations.h"
#include "pilotd/core/helper_context.h"
#include "pilotd/protocol/requests.h"

namespace pilotd {

class PairingService {
 public:
  /// Over the context (which outlives it); `ourSourceStateID` names pilotd's own events.
  PairingService(HelperContext& context, std::function<std::int64_t()> ourSourceStateID);

  /// The `pairing_prompt` op: {"allowed", "reason"}, or a thrown HelperError for an
  /// invalid request. Blocks until the prompt is decided.
  orv::json::Value doPairingPrompt(const PairingPromptRequest& request);

  /// `promptArgs`: a new prompt for a valid request; throws the request's HelperError.
  std::shared_ptr<PairingPrompt> promptArgs(const PairingPromptRequest& request) const;
  /// `reservePrompt`: the refusal, or none when the prompt holds the slot.
  std::optional<std::string_view> reservePrompt(const std::shared_ptr<PairingPrompt>& prompt);
  /// `showPrompt`: shows the panel and waits until the prompt has a decision, by a
  /// click, by `timeout` passing or by the agent driving the pointer.
  void showPrompt(const std::shared_ptr<PairingPrompt>& prompt,
                  orv::desktop::Clock::Duration timeout);
  /// `releasePrompt`: frees the slot and closes the prompt's panel.
  void releasePrompt(const std::shared_ptr<PairingPrompt>& prompt);

  /// Orders the prompt's panel out, closes it and drops it; main thread only.
  static void closePanel(PairingPrompt& prompt);

  [[nodiscard]] const PairingPanelEnv& panelEnv() const { return panelEnv_; }

 private:
  HelperContext& context_;
  const PairingPanelEnv panelEnv_;
  PairingReservations reservations_;
};

/// The decision of a prompt after its wait: its own, or a timeout when it has none.
PairingDecision finalDecision(const PairingPrompt& prompt);

}  // namespace pilotd
