// Press rules over plain values.
#include "pilotd/accessibility/press_rules.h"

#include <algorithm>
#include <set>

#include "pilotd/accessibility/element_reads.h"
#include "pilotd/accessibility/snapshot_text.h"

namespace pilotd {

namespace {

// Decides from role names, action names and frames what may be pressed and words the refusals,
// without asking an app anything. The container roles here are checked first for every substitute,
// whichever direction it was found in; a second list applies only to single children. The
// functions hold no state beyond these constant sets, so a caller can use them in any order.
const std::set<std::string_view>& pressFallbackNever() {
  static const std::set<std::string_view> roles = {
      "AXApplication", "AXSystemWide",  "AXWindow",  "AXSheet",      "AXDrawer",     "AXToolbar",
      "AXMenuBar",     "AXMenuBarItem", "AXWebArea", "AXScrollArea", "AXSplitGroup", "AXTabGroup"};
  return roles;
}

// Single children that are never pressed for their parent: a link navigates, and a
// menu or pop-up button opens a menu that brings the app's window to the front.
const std::set<std::string_view>& pressChildNever() {
  static const std::set<std::string_view> roles = {"AXLink", "AXMenuButton", "AXPopUpButton"};
  return roles;
}

// Most actions an unsupported-press text names.
constexpr std::size_t kActionsNamed = 6;

}  // namespace

std::optional<std::string> pressActionIn(const std::vector<std::string>& names) {
  // The outer loop runs over the preferences, so the app's own order does not matter: {"AXPick",
  // "AXPress"} gives "AXPress".
  for (std::string_view action : kPressActions) {
    if (std::find(names.begin(), names.end(), action) != names.end()) return std::string(action);
  }
  return std::nullopt;
}

bool isPressFallbackNever(std::string_view role) {
  return pressFallbackNever().contains(role);
}

bool pressFallbackOK(std::string_view role, std::string_view subrole, bool viaParent) {
  // This comes before the subrole test, so a scroll area with the subrole AXOutlineRow is still
  // refused.
  if (isPressFallbackNever(role)) return false;
  // Going up, only listed kinds pass; going down, everything passes that is on neither list. The
  // subrole lets an AXGroup that acts as an outline row through.
  if (viaParent) return role == "AXRow" || role == "AXCell" || subrole == "AXOutlineRow";
  return !pressChildNever().contains(role);
}

bool childInside(const std::optional<orv::desktop::Rect>& child,
                 const std::optional<orv::desktop::Rect>& parent) {
  // The negated comparisons also turn away a NaN size, which a test for `<= 0` would let through.
  // A child with a negative size is refused, while a parent with one is standardised below.
  if (!child || !parent || !(child->size.width > 0) || !(child->size.height > 0)) return false;
  const orv::desktop::Rect p = standardized(*parent);
  // For a parent from x 100 to 300, a child from 99 to 301 still passes, and one that starts at
  // 98.5 does not.
  return child->minX() >= p.minX() - 1 && child->minY() >= p.minY() - 1 &&
         child->maxX() <= p.maxX() + 1 && child->maxY() <= p.maxY() + 1;
}

std::optional<HelperError> windowControlRefusal(std::string_view subrole, std::string_view ref) {
  std::string_view description;
  if (subrole == "AXCloseButton")
    description = "close button (closing can lose work)";
  else if (subrole == "AXFullScreenButton")
    description = "full-screen button (it switches Spaces and takes focus)";
  else if (subrole == "AXMinimizeButton")
    description = "minimize button (it hides the window)";
  else
    return std::nullopt;
  return HelperError::failed("WINDOW_CONTROL: " + std::string(ref) + " is the window's " +
                             std::string(description) +
                             "; window controls are off limits in the background. Use the "
                             "app's own buttons or menu items instead.")
      .withReason(Reason::windowControl);
}

std::string pressUnsupportedText(std::string_view ref, std::string_view role,
                                 const std::vector<std::string>& actions) {
  std::string what;
  if (actions.empty()) {
    what = "no accessibility actions";
  } else {
    what = "only ";
    for (std::size_t i = 0; i < actions.size() && i < kActionsNamed; ++i) {
      if (i > 0) what += ", ";
      // Action names come from the app and may hold line breaks or be empty, so they pass the same
      // filter as the role: "Name:Mark\nTarget:0x1" becomes "NameMarkTarget0x1".
      what += safeRole(actions[i]);
    }
  }
  std::string text = std::string(ref) + " (" + safeRole(role) + ") can't be pressed: it has " +
                     what +
                     ", and no row, cell or single child around it can be pressed (common in "
                     "Catalyst/iOS-style lists).";
  // Searches the full list, not just the names printed above, so the note appears even when
  // AXShowMenu is the seventh action or later.
  if (std::find(actions.begin(), actions.end(), "AXShowMenu") != actions.end()) {
    text +=
        " Its menu (AXShowMenu) is never opened in the background: a pop-up menu brings the "
        "app's window to the front.";
  }
  return text + " " + std::string(kBackgroundAlternatives);
}

}  // namespace pilotd
