// The system-menu rules of the menu bar.
#include "pilotd/accessibility/menu_bar.h"

#include <string>

namespace pilotd {

namespace {

using orv::desktop::AXElementRef;
using orv::desktop::AXRead;

// Finds out whether an element sits in a system menu by climbing its AXParent chain until a parent
// has the role AXMenuBar, then looking up the last element climbed from among that bar's first
// children. Each step asks the app anew, so the time check runs before it, and a read the app
// leaves unanswered ends the climb as unknown.
constexpr int kMenuClimbLimit = 16;
constexpr float kTimeout = 0.5F;

AXRead readOf(const AXElementRef& el, std::string_view name) {
  el->setMessagingTimeout(kTimeout);
  return el->attribute(name);
}

bool unanswered(const AXRead& read) {
  return read.error == orv::desktop::kAXErrorCannotComplete;
}

}  // namespace

bool isSystemMenuTitle(std::string_view title, std::string_view appName) {
  // Without the check for an empty name, an untitled item would match an app that has no name.
  return title == "Apple" || (!appName.empty() && title == appName);
}

MenuPlace systemMenuPlace(const AXElementRef& el, const std::function<bool()>& outOfTime) {
  if (!el) return MenuPlace::elsewhere;
  AXElementRef current = el;
  for (int step = 0; step < kMenuClimbLimit; ++step) {
    if (outOfTime()) return MenuPlace::unknown;
    const AXRead parentRead = readOf(current, "AXParent");
    // Only a missing answer means unknown. Other errors, or a value that is no element, count as
    // having no parent and give elsewhere.
    if (unanswered(parentRead)) return MenuPlace::unknown;
    const AXElementRef* parent = parentRead.ok() ? parentRead.value.get<AXElementRef>() : nullptr;
    if (!parent || !*parent) return MenuPlace::elsewhere;
    const AXRead roleRead = readOf(*parent, "AXRole");
    if (unanswered(roleRead)) return MenuPlace::unknown;
    const std::string* role = roleRead.ok() ? roleRead.value.get<std::string>() : nullptr;
    if (role && *role == "AXMenuBar") {
      const AXRead kids = readOf(*parent, "AXChildren");
      if (unanswered(kids)) return MenuPlace::unknown;
      const auto* list = kids.ok() ? kids.value.get<orv::desktop::AXValue::Array>() : nullptr;
      if (list == nullptr) return MenuPlace::elsewhere;
      for (std::size_t k = 0; k < list->size() && k < static_cast<std::size_t>(kSystemMenuCount);
           ++k) {
        // `current` is still the bar's own child on the path, so for an entry in an open menu this
        // compares the menu's bar item, not the entry.
        const AXElementRef* item = (*list)[k].get<AXElementRef>();
        if (item && *item && (*item)->equals(*current)) return MenuPlace::systemMenu;
      }
      return MenuPlace::elsewhere;
    }
    current = *parent;
  }
  return MenuPlace::elsewhere;
}

bool inSystemMenus(const AXElementRef& el) {
  return systemMenuPlace(el, [] { return false; }) == MenuPlace::systemMenu;
}

}  // namespace pilotd
