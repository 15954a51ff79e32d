// The windows of one app process that the browser checks read: its focused window and
// its window list, each read through the application element of that process instance
// and each element readied by the check's deadline. A window element that belongs to
// another process instance is never handed out.
#pragma once

#include <vector>

#include "pilotd/capture/ax_find.h"
#include "platform/desktop/ax_element.h"

namespace pilotd {

/// The app's AXFocusedWindow, else its AXMainWindow, whichever is first a window of the
/// app's process instance with a readable frame; null when neither is, or once the
/// deadline has passed.
orv::desktop::AXElementRef focusedWindowOf(const orv::desktop::AXElementRef& application,
                                           const ReadDeadline& deadline);

/// The app's AXWindows, in its order, leaving out elements of other processes; empty on
/// any Accessibility error.
std::vector<orv::desktop::AXElementRef> appWindows(const orv::desktop::AXElementRef& application,
                                                   const ReadDeadline& deadline);

/// The element belongs to exactly this process instance.
bool belongsTo(const orv::desktop::AXElementRef& element,
               const orv::desktop::ProcessInstance& instance);

}  // namespace pilotd
