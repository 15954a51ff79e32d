// Which window a preview of an app shows: the window the request names by its
// window-server id, or the app's first window that is not minimized (a minimized one as
// the fallback), checked to belong to the app.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "pilotd/core/requested_window_id.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

struct PreviewWindowChoice {
  orv::desktop::AXElementRef window;
  /// 0 when the window is minimized and was chosen as the fallback.
  orv::desktop::WindowId windowId = 0;
  bool minimized = false;
};

/// The window a preview of the app shows for `id` (below 1: the app chooses); none
/// when there is none.
std::optional<PreviewWindowChoice> previewWindow(const orv::desktop::Desktop& desktop,
                                                 const orv::desktop::RunningApp& app,
                                                 std::int64_t id);

/// `previewWindow` (0: the app chooses), or the error for no window, a window of another
/// app (window_app_mismatch, with the app's bundle id) and no window with that id. An
/// id outside the window server's 1...2^32-1 names a window the app does not have.
PreviewWindowChoice previewWindowChecked(const orv::desktop::Desktop& desktop,
                                         const orv::desktop::RunningApp& app,
                                         const RequestedWindowId& requested);

/// Where a window-server window is: its owner and, when the server gives them, its bounds.
struct WindowPlace {
  pid_t pid = 0;
  std::optional<orv::desktop::Rect> bounds;
};
/// None for an id outside 1...2^32 - 1 or a window the server does not list first for
/// that id.
std::optional<WindowPlace> windowPlace(const orv::desktop::WindowList& windows,
                                       std::int64_t windowId);

}  // namespace pilotd
