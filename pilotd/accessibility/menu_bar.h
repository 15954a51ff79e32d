// Which menus of the menu bar are the system's (the Apple menu and the app menu): the
// walk leaves them out and the element ops refuse elements inside them.
#pragma once

#include <functional>
#include <string_view>

#include "pilotd/accessibility/walk_rules.h"
#include "platform/desktop/ax_element.h"

namespace pilotd {

/// A menu-bar item titled "Apple", or titled like the app (when the app has a name).
bool isSystemMenuTitle(std::string_view title, std::string_view appName);

/// Where an element lies with respect to the Apple menu and the app menu.
enum class MenuPlace {
  elsewhere,   ///< not under either
  systemMenu,  ///< under the Apple menu or the app menu
  unknown,     ///< the climb could not finish: the app did not answer, or time ran out
};

/// Climbs at most 16 parents to the menu bar and compares the item on the path with its
/// first two items. A read the app did not answer (-25204), or `outOfTime` turning true,
/// ends the climb as unknown; a caller that acts on the element must then refuse.
MenuPlace systemMenuPlace(const orv::desktop::AXElementRef& el,
                          const std::function<bool()>& outOfTime);

/// Whether the element lies under the Apple menu or the app menu (`systemMenuPlace`
/// without a time limit; unknown counts as no).
bool inSystemMenus(const orv::desktop::AXElementRef& el);

}  // namespace pilotd
