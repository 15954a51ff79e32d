// The keyboard ops, each read top down: gate, request, checks, events, after-checks.
#include "pilotd/confinement/keyboard_ops.h"

#include "base/text/text.h"
#include "pilotd/confinement/input_checks.h"
#include "pilotd/confinement/key_combos.h"
#include "pilotd/confinement/keyboard_input.h"
#include "pilotd/confinement/off_display.h"
#include "pilotd/confinement/pointer_input.h"
#include "pilotd/core/abort_checks.h"

namespace pilotd {

namespace desktop = orv::desktop;
using orv::json::Value;

namespace {

void pause(const KeyboardEnv& env, std::chrono::milliseconds length) {
  env.desktop.clock.sleepFor(length);
}

// Where the keystrokes would land must be allowed, on the main display and, for a
// browser, showing a page the policy passes.
void focusChecks(KeyboardEnv& env, const ConfinementPolicy& policy) {
  checkFrontmost(policy);
  requireFocusedWindowOnMain(policy);
  env.browsers.checkBrowserFocused();
}

// One chunk of text: a key-down and a key-up that carry the units and no flags, posted
// back to back. True when the key-down went out.
bool sendText(KeyboardEnv& env, const ConfinementPolicy& policy, const std::u16string& units) {
  focusChecks(env, policy);
  desktop::Event down = desktop::makeKeyboardEvent(env.gate->source(), 0, true);
  desktop::Event up = desktop::makeKeyboardEvent(env.gate->source(), 0, false);
  down.flags = 0;
  up.flags = 0;
  down.unicodeString = units;
  up.unicodeString = units;
  const bool sent = env.gate->post(std::move(down));
  env.gate->post(std::move(up));
  pause(env, kAfterTextChunk);
  return sent;
}

// After the last event (and the op's last abort check): whatever app is in front now
// must be allowed (the keyboard ops name no earlier front app).
void afterKeyboardOp(KeyboardEnv& env, const ConfinementPolicy& policy) {
  checkAfterAction(policy, std::nullopt);
  env.browsers.checkBrowserFocused();
}

// The abort check before each step of typing and after the last: an abort ends the op
// at once, saying how much of the text went out.
void checkAbortWhileTyping(const KeyboardEnv& env, std::size_t typed, std::size_t total) {
  if (!env.abortState.isFgAborted()) return;
  HelperError error = takeoverError();
  error.text += typedCountNote(typed, total);
  throw error;
}

}  // namespace

KeyboardEnv::KeyboardEnv(HelperContext& context, std::shared_ptr<InputGate> gate_)
    : desktop(context.desktop),
      rules(context.desktop, context.hub),
      gate(std::move(gate_)),
      abortState(*context.abortState),
      browsers(*context.browsers) {}

bool tapKey(KeyboardEnv& env, std::uint16_t code, std::uint64_t flags) {
  desktop::Event down = desktop::makeKeyboardEvent(env.gate->source(), code, true);
  desktop::Event up = desktop::makeKeyboardEvent(env.gate->source(), code, false);
  down.flags = flags;
  up.flags = flags;
  const bool sent = env.gate->post(std::move(down));
  pause(env, kKeyHold);
  env.gate->post(std::move(up));
  pause(env, kAfterKeyUp);
  return sent;
}

Value doType(KeyboardEnv& env, const KeyboardRequest& request) {
  const ConfinementPolicy policy(env.rules, request.allowedBundleIds);
  requireAccessibility(env.abortState, env.desktop.grants);
  focusChecks(env, policy);
  const std::optional<std::string>& text = request.text;
  if (!text) throw HelperError::failed("missing text");
  const std::size_t count = orv::text::graphemeCount(*text);
  if (count > kTypeMaxCharacters) {
    throw HelperError::failed("text too long (" + std::to_string(count) + " > " +
                              std::to_string(kTypeMaxCharacters) + " characters)");
  }
  std::size_t typed = 0;
  // A step whose key-down the gate dropped never went out: an abort came as it was sent.
  const auto sentOrAborted = [&](bool sent) {
    if (!sent) checkAbortWhileTyping(env, typed, count);
  };
  for (const TypeStep& step : typeSteps(*text)) {
    checkAbortWhileTyping(env, typed, count);
    switch (step.kind) {
      case TypeStep::Kind::text:
        sentOrAborted(sendText(env, policy, step.units));
        break;
      case TypeStep::Kind::returnKey:
        focusChecks(env, policy);
        env.browsers.checkOmniboxBeforeReturn();
        sentOrAborted(tapKey(env, kReturnKeyCode, 0));
        pause(env, kAfterTypedReturn);
        focusChecks(env, policy);
        break;
      case TypeStep::Kind::tab:
        sentOrAborted(tapKey(env, kTabKeyCode, 0));
        break;
    }
    typed = step.charactersTyped;
  }
  checkAbortWhileTyping(env, count, count);
  afterKeyboardOp(env, policy);
  return Value::object();
}

Value doKey(KeyboardEnv& env, const KeyboardRequest& request) {
  const ConfinementPolicy policy(env.rules, request.allowedBundleIds);
  requireAccessibility(env.abortState, env.desktop.grants);
  if (!request.keys || request.keys->empty()) throw HelperError::failed("missing keys");
  const std::string keys = orv::text::toLower(*request.keys);
  const KeyCombo combo = parseKeyCombo(keys);
  refuseIf(keyRefusal(combo, keys));
  const std::optional<std::uint16_t> code = keyCode(combo.key);
  if (!code) throw HelperError::failed("unknown key '" + combo.key + "'");
  focusChecks(env, policy);
  if (combo.key == "return") env.browsers.checkOmniboxBeforeReturn();
  const std::uint64_t flags = modifierFlags(combo.modifiers);
  tapKey(env, *code, flags);
  checkAbort(env.abortState);
  afterKeyboardOp(env, policy);
  return Value::object();
}

}  // namespace pilotd
