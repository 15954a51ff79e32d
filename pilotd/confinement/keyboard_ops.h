// The keyboard ops: type (text as Unicode keyboard events, line breaks as Return, tabs
// as Tab) and key (one key with modifiers, the denied combos refused).
//
// Keystrokes go to whichever app holds the keyboard focus, so before every burst of
// events both ops check that the front app and the focus are allowed (`checkFrontmost`),
// that its window lies on the main display and that a browser page in front passes the
// URL policy; a Return is refused when a browser's address bar would open a blocked
// host. They run one at a time on the serial request queue, confined to the allowed
// apps their request carries, post through the process's one input gate (dropped while aborted) and
// block that queue during their pauses. An abort ends type before its next chunk,
// Return or Tab, and its error says how many of the text's characters went out.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "base/json/json.h"
#include "pilotd/confinement/confinement_policy.h"
#include "pilotd/confinement/input_gate.h"
#include "pilotd/core/helper_context.h"
#include "pilotd/protocol/requests.h"

namespace pilotd {

/// The pauses of the keyboard ops.
inline constexpr std::chrono::milliseconds kAfterTextChunk{10};
inline constexpr std::chrono::milliseconds kKeyHold{15};
inline constexpr std::chrono::milliseconds kAfterKeyUp{15};
inline constexpr std::chrono::milliseconds kAfterTypedReturn{200};

/// Virtual key codes the type op presses itself.
inline constexpr std::uint16_t kReturnKeyCode = 36;
inline constexpr std::uint16_t kTabKeyCode = 48;

/// What the keyboard ops read and post through, made once per process.
struct KeyboardEnv {
  /// Over the context (which outlives it) and the process's one input gate, shared with
  /// the pointer ops.
  KeyboardEnv(HelperContext& context, std::shared_ptr<InputGate> gate);

  const orv::desktop::Desktop& desktop;
  const ConfinementRules rules;
  const std::shared_ptr<InputGate> gate;
  const AbortState& abortState;
  BrowserRecognition& browsers;
};

/// type: the request's "text" (at most 10000 characters); {}.
orv::json::Value doType(KeyboardEnv& env, const KeyboardRequest& request);
/// key: the request's "keys" combo, e.g. "cmd+shift+t"; {}.
orv::json::Value doKey(KeyboardEnv& env, const KeyboardRequest& request);

/// A key-down and a key-up of the virtual key code with `flags` on both, 15 ms after
/// each. True when the key-down went out (the gate drops events while aborted).
bool tapKey(KeyboardEnv& env, std::uint16_t code, std::uint64_t flags);

}  // namespace pilotd
