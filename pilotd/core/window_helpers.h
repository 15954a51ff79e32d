// The window helpers that snapshots, screenshots and previews share: an app's window by
// window-server id, the id of an Accessibility window, the role tests, the backing scale
// factor under a rectangle and the window dictionary of replies.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "base/json/json.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// Messaging time-out of the elements these helpers read, in seconds.
inline constexpr float kWindowElementTimeout = 0.5F;
/// How far (points) a window-server frame may differ from an Accessibility frame and
/// still be the same window.
inline constexpr double kSameFrameSlack = 2;

/// The role names a window.
bool isWindowRole(std::string_view role);
/// The walk never expands an element of this role (the menu bar).
bool walkSkipsRole(std::string_view role);
/// The element's AXRole is "AXWindow".
bool isAXWindow(const orv::desktop::AXElementRef& el);

/// The window-server id of an Accessibility window of `pid`: the layer-0 window of the
/// pid whose bounds match the element's frame within 2 points; among several, the one
/// whose name equals the element's title, else the first. 0 when none is found.
orv::desktop::WindowId cgWindowID(const orv::desktop::Desktop& desktop,
                                  const orv::desktop::AXElementRef& el, pid_t pid);

/// The app's window with this window-server id; for an id of 0 or less its main
/// window (AXMainWindow, else AXFocusedWindow, else the first of AXWindows). nullptr
/// when there is none, when the app's process instance has ended, or when `deadline`
/// passes before the search is done.
orv::desktop::AXElementRef appWindow(
    const orv::desktop::Desktop& desktop, const orv::desktop::RunningApp& app, std::int64_t id,
    orv::desktop::Clock::TimePoint deadline = orv::desktop::Clock::TimePoint::max());

/// Backing scale factor of the display under the rectangle's centre; otherwise the main
/// display's as the status geometry reports it (1 when its mode cannot be read).
double scaleFactor(const orv::desktop::Displays& displays, const orv::desktop::Rect& rect);

/// {"window_id", "title", "x", "y", "width_points", "height_points", "scale_factor"} of an
/// Accessibility window; the frame is all 0 when it cannot be read.
orv::json::Value windowInfo(const orv::desktop::Desktop& desktop,
                            const orv::desktop::AXElementRef& el, pid_t pid);

}  // namespace pilotd
