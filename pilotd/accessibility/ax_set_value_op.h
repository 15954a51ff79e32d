// The ax_set_value op: fills the element a ref names with a text, in the background,
// without activating the app or posting input.
//
// In a text field or text area of an app that is not in front, the part that differs
// from what the field holds is typed visibly: inserted in chunks through AXSelectedText,
// at most 30 a second and within 3 s, each step checked against what the field should
// hold, while `typing` events tell the Hub where the caret is. Everywhere else, and
// whenever typing cannot start or does not take, the whole value is written in one step
// and read back. An optional confirm performs AXConfirm afterwards.
//
// A field that changes while it is typed was changed either by the app (no real input
// since typing began: the value is written in one step) or by the user (the op stops
// and says how much was typed). Nothing is rolled back after an error.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/json/json.h"
#include "pilotd/accessibility/ax_op_deps.h"
#include "pilotd/accessibility/ax_target.h"
#include "pilotd/accessibility/set_value_rules.h"

namespace pilotd {

/// What set value needs besides the element road.
struct SetValueSettings {
  /// Animated typing is on (ORV_DESKTOP_TYPE_ANIMATION is not "0").
  bool typeAnimation = true;
  /// Writes one event line (the `typing` events).
  std::function<void(const orv::json::Value&)> emit;
};

/// False only when ORV_DESKTOP_TYPE_ANIMATION is exactly "0"; read once per process.
bool typeAnimationEnabled();

/// The op: the element road without action-line refs, then `axSetValue`.
orv::json::Value doAXSetValue(const AXOpDeps& deps, const SetValueSettings& settings,
                              const ElementRequest& request, const OpContext& ctx);

/// The whole op on a checked target: refusals, settable check, a fresh check, typing or
/// a one-step write with read-back, the confirm step; the target result with the caret
/// as `bounds` and `value_verified`.
orv::json::Value axSetValue(const AXOpDeps& deps, const SetValueSettings& settings,
                            const ElementRequest& request, const AXTarget& target);

/// Types the differing tail of `text`; true when it was typed and verified, false when
/// the caller must write the value in one step. Throws USER_TAKEOVER (with how much was
/// typed once typing began), "changed while typing", or an error of the setup write.
bool animatedSetValue(const AXOpDeps& deps, const SetValueSettings& settings,
                      const AXTarget& target, const std::string& text);

/// AXSelectedTextRange as a range; none when missing or not a range.
std::optional<orv::desktop::Range> axSelectedRange(const orv::desktop::AXElement& el);

/// Reads the value back after a write, retrying up to 3 times 50 ms apart while it is
/// not the one written (but not when the attribute cannot be read at all).
std::pair<SetValueReadBack, std::optional<std::string>> readBackAfterSet(
    const AXOpDeps& deps, const AXTarget& target, const std::string& text, bool addressField);

}  // namespace pilotd
