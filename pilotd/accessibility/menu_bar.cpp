// The system-menu rules of the menu bar.
#include "pilotd/accessibility/menu_bar.h"

#include <string>

namespace pilotd {

namespace {

using orv::desktop::AXElementRef;

constexpr int kMenuClimbLimit = 16;
constexpr float kTimeout = 0.5F;

AXElementRef elementAttr(const AXElementRef& el, std::string_view name) {
  el->setMessagingTimeout(kTimeout);
  const orv::desktop::AXRead read = el->attribute(name);
  const AXElementRef* found = read.ok() ? read.value.get<AXElementRef>() : nullptr;
  return found ? *found : nullptr;
}

std::string roleOf(const AXElementRef& el) {
  el->setMessagingTimeout(kTimeout);
  const orv::desktop::AXRead read = el->attribute("AXRole");
  const std::string* role = read.ok() ? read.value.get<std::string>() : nullptr;
  return role ? *role : std::string();
}

}  // namespace

bool isSystemMenuTitle(std::string_view title, std::string_view appName) {
  return title == "Apple" || (!appName.empty() && title == appName);
}

bool inSystemMenus(const AXElementRef& el) {
  if (!el) return false;
  AXElementRef current = el;
  for (int step = 0; step < kMenuClimbLimit; ++step) {
    AXElementRef parent = elementAttr(current, "AXParent");
    if (!parent) return false;
    if (roleOf(parent) == "AXMenuBar") {
      parent->setMessagingTimeout(kTimeout);
      const orv::desktop::AXRead kids = parent->attribute("AXChildren");
      const auto* list = kids.ok() ? kids.value.get<orv::desktop::AXValue::Array>() : nullptr;
      if (list == nullptr) return false;
      for (std::size_t k = 0; k < list->size() && k < static_cast<std::size_t>(kSystemMenuCount);
           ++k) {
        const AXElementRef* item = (*list)[k].get<AXElementRef>();
        if (item && *item && (*item)->equals(*current)) return true;
      }
      return false;
    }
    current = std::move(parent);
  }
  return false;
}

}  // namespace pilotd
