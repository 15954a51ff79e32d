// Which menus of the menu bar are the system's (the Apple menu and the app menu): the
// walk leaves them out and the element ops refuse elements inside them.
#pragma once

#include <string_view>

#include "pilotd/accessibility/walk_rules.h"
#include "platform/desktop/ax_element.h"

namespace pilotd {

/// A menu-bar item titled "Apple", or titled like the app (when the app has a name).
bool isSystemMenuTitle(std::string_view title, std::string_view appName);

/// Whether the element lies under the Apple menu or the app menu: climbs at most 16
/// parents to the menu bar and compares the item on the path with its first two items.
bool inSystemMenus(const orv::desktop::AXElementRef& el);

}  // namespace pilotd
