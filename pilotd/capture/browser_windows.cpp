// An app's focused window and window list, bound to its process instance.
#include "pilotd/capture/browser_windows.h"

#include <optional>

#include "pilotd/core/ax_attr.h"
#include "pilotd/core/display_info.h"

namespace pilotd {

using orv::desktop::AXElementRef;
using orv::desktop::AXValue;

// Compares the process instance, not just the pid, because a pid can be reused by a new process. A
// null element belongs to none.
bool belongsTo(const AXElementRef& element, const orv::desktop::ProcessInstance& instance) {
  return element && element->process() == instance;
}

AXElementRef focusedWindowOf(const AXElementRef& application, const ReadDeadline& deadline) {
  if (!application) return nullptr;
  // The main window is tried when the focused one is missing, belongs to another process or has no
  // readable frame.
  for (const char* attribute : {"AXFocusedWindow", "AXMainWindow"}) {
    if (!deadline.arm(*application)) return nullptr;
    const std::optional<AXValue> value = axAttr(*application, attribute);
    const AXElementRef* window = value ? value->get<AXElementRef>() : nullptr;
    if (window == nullptr || !belongsTo(*window, application->process())) continue;
    // The window is an element of its own, so the deadline is armed on it too before its frame is
    // read.
    if (!deadline.arm(**window)) return nullptr;
    if (axFrame(**window)) return *window;
  }
  return nullptr;
}

// An unreadable list and an exhausted deadline both give an empty result.
std::vector<AXElementRef> appWindows(const AXElementRef& application,
                                     const ReadDeadline& deadline) {
  if (!application || !deadline.arm(*application)) return {};
  const std::optional<AXValue> value = axAttr(*application, "AXWindows");
  const AXValue::Array* items = value ? value->get<AXValue::Array>() : nullptr;
  if (items == nullptr) return {};
  std::vector<AXElementRef> windows;
  for (const AXValue& item : *items) {
    const AXElementRef* window = item.get<AXElementRef>();
    // Unsuitable items are skipped one by one and the rest are kept.
    if (window != nullptr && belongsTo(*window, application->process())) windows.push_back(*window);
  }
  return windows;
}

}  // namespace pilotd
