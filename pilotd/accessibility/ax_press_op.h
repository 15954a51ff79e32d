// The ax_press op: presses the element a snapshot ref names with an Accessibility
// action, without moving the pointer. An element without a press action may be pressed
// through a substitute (its single child inside its frame, or a row or cell around it),
// which is checked like the element itself; password fields and the title-bar buttons
// that act on the whole window are refused. The ref of an action line performs that
// pseudo action (increment, decrement, close popover or a custom action) once the app
// still offers it.
#pragma once

#include <optional>
#include <string>

#include "base/json/json.h"
#include "pilotd/accessibility/ax_target.h"

namespace pilotd {

/// How long a custom action is given to bring an app to the front before the op looks.
inline constexpr std::chrono::milliseconds kCustomActionSettle{250};

/// An element pressed in place of another, and how it was found ("child" or "parent").
struct PressSubstitute {
  orv::desktop::AXElementRef el;
  std::string via;
};

/// The op: the element road with action-line refs allowed, then `axPress`.
orv::json::Value doAXPress(const AXOpDeps& deps, const ElementRequest& request,
                           const OpContext& ctx);

/// Presses a checked target; answers its `targetResult`, through a substitute with
/// "pressed": {"via", "role"}, for a custom action that brought another app to the
/// front with "activated": <bundle id>.
orv::json::Value axPress(const AXOpDeps& deps, const AXTarget& target);

/// The element to press in place of `el`: its single child (inside its frame, with a
/// press action, not a link or menu button), else its parent or grandparent when that
/// is a row, cell or outline row with a press action; a container ends the search.
std::optional<PressSubstitute> pressFallback(const orv::desktop::AXElementRef& el);

/// The element offers AXPress, AXConfirm or AXPick.
bool hasPressAction(const orv::desktop::AXElement& el);

/// Performs the target's pseudo action once `pseudoPressPlan` finds the app still
/// offers it (STALE_REF otherwise).
orv::json::Value axPseudoPress(const AXOpDeps& deps, const AXTarget& target,
                               const AXPseudo& pseudo);

}  // namespace pilotd
