// Accessibility frames, focused windows and the main-display tests built on them. All
// geometry is in global display points, origin at the top left of the main display.
#pragma once

#include <sys/types.h>

#include <optional>

#include "platform/desktop/desktop.h"

namespace pilotd {

/// An Accessibility window with the frame it had when read.
struct FocusedWindow {
  orv::desktop::AXElementRef window;
  orv::desktop::Rect frame;
};

/// The main display's bounds.
orv::desktop::Rect mainDisplayAX(const orv::desktop::Displays& displays);
/// The first screen's visible frame (below the menu bar, beside the Dock) in top-left
/// coordinates; without screens, `mainDisplayAX`.
orv::desktop::Rect mainVisibleAX(const orv::desktop::Displays& displays);

/// The element's AXPosition and AXSize as a frame; none unless both read as a point and
/// a size. Sets no messaging time-out of its own.
std::optional<orv::desktop::Rect> axFrame(const orv::desktop::AXElement& element);
/// The app's AXFocusedWindow, else its AXMainWindow, whichever first has a frame; none
/// without the Accessibility grant.
std::optional<FocusedWindow> focusedWindow(const orv::desktop::Desktop& desktop,
                                           const orv::desktop::ProcessInstance& app);
/// The rectangle overlaps the main display by at least 1 x 1 pt.
bool onMainDisplay(const orv::desktop::Displays& displays, const orv::desktop::Rect& rect);
/// Any part of the rectangle, however thin, lies on the main display: what a picture of
/// the display may show of a window.
bool partlyOnMainDisplay(const orv::desktop::Displays& displays, const orv::desktop::Rect& rect);
/// The bounds of the app's first on-screen layer-0 window larger than 1 x 1 pt, from the
/// window server; none when it has none.
std::optional<orv::desktop::Rect> frontWindowFrame(const orv::desktop::Desktop& desktop, pid_t pid);

}  // namespace pilotd
