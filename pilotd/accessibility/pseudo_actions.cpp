// Which pseudo actions an element gets, their line texts, and pressing them.
#include "pilotd/accessibility/pseudo_actions.h"

#include <algorithm>
#include <array>

#include "base/text/text.h"
#include "pilotd/accessibility/element_ref.h"
#include "pilotd/accessibility/snapshot_text.h"

namespace pilotd {

namespace {

// Turns an element's action names into a short list of pseudo actions for snapshot lines, and
// later turns a chosen one back into the action name to perform. pseudoActions does the listing
// and pseudoPressPlan the way back; both apply the same role, secure-field and name rules, so a
// press is checked again against the values passed at that time. Custom names are always compared
// in the form customActionName gives them, so a change there affects listing, removal of
// duplicates and pressing together.
constexpr std::array<std::string_view, 11> kPseudoNeverRoles = {
    "AXMenuItem", "AXMenu",   "AXMenuBarItem", "AXMenuBar", "AXWindow",      "AXApplication",
    "AXSheet",    "AXDrawer", "AXWebArea",     "AXDialog",  "AXSystemDialog"};

// Words that mark an action as leaving the app, sharing data, or destroying something.
constexpr std::array<std::string_view, 29> kPseudoDeniedWords = {
    "open",      "show in", "reveal",      "share",         "send",  "copy", "raise",   "finder",
    "search",    "look up", "translate",   "services",      "speak", "mail", "message", "call",
    "facetime",  "pay",     "print",       "export",        "close", "quit", "log out", "restart",
    "shut down", "erase",   "empty trash", "move to trash", "menu"};

constexpr std::string_view kCustomPrefix = "Name:";

bool isNeverRole(std::string_view role) {
  return std::find(kPseudoNeverRoles.begin(), kPseudoNeverRoles.end(), role) !=
         kPseudoNeverRoles.end();
}

bool hasName(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

bool pseudoEligible(std::string_view role, std::string_view subrole, bool browser) {
  // The subrole is looked up in the role list too, because AXDialog and AXSystemDialog are
  // subroles that a window carries.
  return !browser && !isSecureField(role, subrole) && !isNeverRole(role) && !isNeverRole(subrole);
}

std::optional<std::string> customActionName(std::string_view actionName) {
  if (actionName.substr(0, kCustomPrefix.size()) != kCustomPrefix) return std::nullopt;
  const std::string rest = orv::text::toValidUtf8(actionName.substr(kCustomPrefix.size()));
  // Only the first line is the name: "Name:Mark\nTarget:0x1" gives "Mark". Without a line break
  // the whole rest is kept.
  const std::string firstLine = rest.substr(0, rest.find_first_of("\r\n"));
  const std::string trimmed = orv::text::trimSpaces(firstLine);
  if (trimmed.empty()) return std::nullopt;
  // The cut comes after trimming, so leading spaces do not use up the allowed length.
  return orv::text::graphemePrefix(trimmed, kCustomNameMax);
}

bool pseudoNameAllowed(std::string_view name) {
  const std::string lower = orv::text::toLower(orv::text::trimSpaces(name));
  // A trailing ellipsis conventionally marks a macOS command that asks for more input, so such
  // names are left out in both spellings.
  if (lower.empty() || endsWith(lower, "\u2026") || endsWith(lower, "...")) return false;
  // Words match anywhere in the name, even inside a longer word: "Callout" is refused because it
  // contains "call". As the name is in lower case here, entries in the list must be too.
  return std::none_of(kPseudoDeniedWords.begin(), kPseudoDeniedWords.end(),
                      [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

std::vector<AXPseudo> pseudoActions(const std::vector<std::string>& actionNames,
                                    std::string_view role, std::string_view subrole, bool browser) {
  std::vector<AXPseudo> out;
  if (!pseudoEligible(role, subrole, browser)) return out;
  if (hasName(actionNames, "AXIncrement")) out.push_back(AXPseudo::increment());
  if (hasName(actionNames, "AXDecrement")) out.push_back(AXPseudo::decrement());
  std::vector<std::string> seen;
  for (const std::string& actionName : actionNames) {
    const auto name = customActionName(actionName);
    // Duplicates are judged by the shortened name, so "Name:Mark\nTarget:0x1" and
    // "Name:Mark\nTarget:0x2" give one entry.
    if (!name || !pseudoNameAllowed(*name) || hasName(seen, *name)) continue;
    seen.push_back(*name);
    out.push_back(AXPseudo::custom(*name));
  }
  if (role == kPopoverRole && hasName(actionNames, "AXCancel")) {
    out.push_back(AXPseudo::closePopover());
  }
  // The limit cuts from the end, so the order of the steps above is a ranking: increment and
  // decrement survive first, then custom actions in the app's order, and closing a popover is
  // dropped first.
  if (out.size() > kPseudoPerElement) out.resize(kPseudoPerElement);
  return out;
}

std::string pseudoLine(const AXPseudo& pseudo) {
  switch (pseudo.kind) {
    case AXPseudo::Kind::increment:
      return "AXAction \"increment\"";
    case AXPseudo::Kind::decrement:
      return "AXAction \"decrement\"";
    case AXPseudo::Kind::closePopover:
      return "AXAction \"close popover\"";
    case AXPseudo::Kind::custom:
      break;
  }
  // The suffix tells a custom action that happens to be named "increment" from the built-in one.
  return "AXAction " + quoted(pseudo.name, kCustomNameShown) + " custom";
}

// The plan holds either an action to perform or an error, never both. An action that the given
// names no longer contain gives the stale error, which asks for a new snapshot.
PseudoPressPlan pseudoPressPlan(const AXPseudo& pseudo, std::string_view role,
                                std::string_view subrole,
                                const std::vector<std::string>& actionNames, bool browser,
                                std::string_view ref) {
  auto action = [](std::string name) { return PseudoPressPlan{std::move(name), std::nullopt}; };
  auto stale = [&] { return PseudoPressPlan{std::nullopt, staleRefError(ref)}; };
  // Checked ahead of the stale cases because a new snapshot would not help: pseudoActions lists
  // nothing for a browser.
  if (browser) {
    HelperError error = HelperError::failed(
        std::string(ref) + ": actions on this element aren't available in the background");
    return {std::nullopt, error.withReason(Reason::actionNotSupported)};
  }
  if (isSecureField(role, subrole) || isNeverRole(role) || isNeverRole(subrole)) return stale();
  switch (pseudo.kind) {
    case AXPseudo::Kind::increment:
      return hasName(actionNames, "AXIncrement") ? action("AXIncrement") : stale();
    case AXPseudo::Kind::decrement:
      return hasName(actionNames, "AXDecrement") ? action("AXDecrement") : stale();
    case AXPseudo::Kind::closePopover:
      return role == kPopoverRole && hasName(actionNames, "AXCancel") ? action("AXCancel")
                                                                      : stale();
    case AXPseudo::Kind::custom:
      break;
  }
  if (!pseudoNameAllowed(pseudo.name)) return stale();
  for (const std::string& actionName : actionNames) {
    // Returns the app's complete string, including lines after the name, since the shortened name
    // is not what the app listed. The first match wins, which is also the one that pseudoActions
    // kept.
    if (customActionName(actionName) == pseudo.name) return action(actionName);
  }
  return stale();
}

}  // namespace pilotd
