// Pseudo actions: the extra action lines a snapshot lists under an element
// (increment, decrement, close popover and the app's named custom actions), and the
// plan that turns an action line's ref back into the Accessibility action to perform.
//
// Everything here is pure: it works on roles, subroles and action names the caller
// has read. Custom actions are offered only when their name passes a deny list, so an
// agent is never shown "Share", "Copy Link" or "Move to Trash" as a one-ref shortcut.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pilotd/core/helper_error.h"

namespace pilotd {

/// Most pseudo actions listed for one element.
inline constexpr std::size_t kPseudoPerElement = 8;
/// Longest custom action name kept, in grapheme clusters.
inline constexpr std::size_t kCustomNameMax = 80;
/// Longest custom action name an action line shows, in grapheme clusters.
inline constexpr std::size_t kCustomNameShown = 40;
/// The role whose AXCancel is offered as "close popover".
inline constexpr std::string_view kPopoverRole = "AXPopover";

/// One action line of a snapshot.
struct AXPseudo {
  enum class Kind { custom, increment, decrement, closePopover };
  Kind kind = Kind::increment;
  std::string name;  ///< the cleaned custom action name; empty for the other kinds

  static AXPseudo custom(std::string n) { return {Kind::custom, std::move(n)}; }
  static AXPseudo increment() { return {Kind::increment, {}}; }
  static AXPseudo decrement() { return {Kind::decrement, {}}; }
  static AXPseudo closePopover() { return {Kind::closePopover, {}}; }

  friend bool operator==(const AXPseudo&, const AXPseudo&) = default;
};

/// Whether the walk asks this element for its action names: never in a browser, for a
/// secure field, or when the role or subrole is one that must not get action lines.
bool pseudoEligible(std::string_view role, std::string_view subrole, bool browser);

/// The pseudo actions of an element, from its action names in the app's order.
std::vector<AXPseudo> pseudoActions(const std::vector<std::string>& actionNames,
                                    std::string_view role, std::string_view subrole, bool browser);

/// The cleaned custom name of an action name "Name:<name>": its first line, trimmed
/// of spaces and tabs, cut to 80 grapheme clusters; nullopt when there is none.
std::optional<std::string> customActionName(std::string_view actionName);

/// Whether a custom action of this name may be offered (no ellipsis, no denied word).
bool pseudoNameAllowed(std::string_view name);

/// The text of an action line after its ref, e.g. AXAction "increment".
std::string pseudoLine(const AXPseudo& pseudo);

/// Exactly one of `action` (the Accessibility action to perform) and `error` is set.
struct PseudoPressPlan {
  std::optional<std::string> action;
  std::optional<HelperError> error;
};

/// Which action pressing an action-line ref performs, checked against the element as
/// it is now; STALE_REF when the app no longer offers it.
PseudoPressPlan pseudoPressPlan(const AXPseudo& pseudo, std::string_view role,
                                std::string_view subrole,
                                const std::vector<std::string>& actionNames, bool browser,
                                std::string_view ref);

}  // namespace pilotd
