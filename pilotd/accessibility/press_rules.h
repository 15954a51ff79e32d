// The pure rules of pressing an element: which actions count as a press, which element
// may be pressed in place of one that has no press action, which title-bar buttons are
// refused, and the text that explains why nothing could be pressed. They work on plain
// values, so the self-test ops can pin them without an app.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pilotd/core/helper_error.h"
#include "platform/desktop/geometry.h"

namespace pilotd {

/// The actions that press an element, in order of preference.
inline constexpr std::array<std::string_view, 3> kPressActions = {"AXPress", "AXConfirm", "AXPick"};

/// What the agent may try instead when an element cannot be pressed in the background.
inline constexpr std::string_view kBackgroundAlternatives =
    "Try the same command in the app's menu bar (ax_snapshot with include_menubar, then "
    "ax_press its menu item), another control that does it, or ask the user to do this step.";

/// The first of kPressActions that `names` holds; none when it holds none.
std::optional<std::string> pressActionIn(const std::vector<std::string>& names);

/// Containers and window-level roles: never pressed in place of another element, and a
/// parent of such a role ends the search for a row or cell around an element.
bool isPressFallbackNever(std::string_view role);

/// Whether an element of this role and subrole may be pressed in place of its parent
/// (`viaParent` false: it is the single child) or of its child (`viaParent` true: it is
/// a row or cell around it). Containers are never pressed in place of anything.
bool pressFallbackOK(std::string_view role, std::string_view subrole, bool viaParent);

/// Both frames are known, the child has a size, and it lies inside the parent grown by
/// 1 point on every side.
bool childInside(const std::optional<orv::desktop::Rect>& child,
                 const std::optional<orv::desktop::Rect>& parent);

/// ACTION_FAILED with reason WINDOW_CONTROL for the close, full-screen and minimize
/// buttons of a title bar (they act on the whole window); none for every other subrole.
std::optional<HelperError> windowControlRefusal(std::string_view subrole, std::string_view ref);

/// Why an element cannot be pressed: the actions it has (the first six), the AXShowMenu
/// note when it has that action, and what to try instead.
std::string pressUnsupportedText(std::string_view ref, std::string_view role,
                                 const std::vector<std::string>& actions);

}  // namespace pilotd
