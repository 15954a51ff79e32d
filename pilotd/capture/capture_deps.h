// What the screenshot ops need besides the helper context: the window readers of the
// snapshot subsystem (a floor this one may not include) and the browser page reader,
// handed in by the composition root.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>

#include "base/json/json.h"
#include "pilotd/core/helper_context.h"
#include "pilotd/core/window_state.h"
#include "pilotd/page_policy/page_policy.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// The page a browser window shows, or none when no address could be read.
using PageReader = std::function<std::optional<PageURL>(const orv::desktop::AXElementRef& window)>;

struct CaptureDeps {
  /// The app's window with a window-server id, or its main window for 0.
  AppWindowLookup appWindow;
  /// The window-server id of an Accessibility window of a pid; 0 when none matches.
  std::function<orv::desktop::WindowId(const orv::desktop::AXElementRef& window, pid_t pid)>
      cgWindowID;
  /// The reply's description of an Accessibility window.
  std::function<orv::json::Value(const orv::desktop::AXElementRef& window, pid_t pid)> windowInfo;
  /// The backing scale factor of the display under a rectangle.
  std::function<double(const orv::desktop::Rect& rect)> scaleFactor;
  PageReader readPage;
};

}  // namespace pilotd
