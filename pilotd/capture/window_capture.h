// Stills of single windows: the window screenshot op's own capture, which asks for a
// restart when it stalls, and the building blocks previews use (a single-window filter,
// a still through it, and who owns a window and where it is), whose slow answers are
// ordinary errors.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

#include "pilotd/core/restart_latch.h"
#include "platform/desktop/desktop.h"
#include "platform/image/pixel_buffer.h"

namespace pilotd {

/// How long the window screenshot op waits for its capture.
inline constexpr std::chrono::milliseconds kWindowScreenshotTimeout{6000};
/// The preview's waits for a filter and a still.
inline constexpr std::chrono::milliseconds kWindowFilterTimeout{6000};
inline constexpr std::chrono::milliseconds kWindowStillTimeout{3000};

/// The backing scale of the display under the rectangle's centre; else the main
/// display's; 2 when neither can be read.
double pointPixelScale(const orv::desktop::Displays& displays, const orv::desktop::Rect& rect);

/// A single-window still: the filter's content size at its scale (each side at least 1
/// pixel), no cursor, no shadow, best resolution.
orv::desktop::StreamConfiguration windowCaptureConfig(const orv::desktop::ContentFilter& filter);

/// One still of the window `windowID`, which `pid` must own. Errors: "the window can't be
/// captured (it may be on another Space)", "the window changed owner; take a new
/// ax_snapshot", "window capture failed: <description>", "window capture returned no
/// image"; after `timeout` the restart is requested and the error is "window capture
/// stalled; the desktop helper is restarting. Take the window screenshot again.".
orv::image::PixelBuffer captureWindow(orv::desktop::Desktop desktop, RestartLatch& restart,
                                      orv::desktop::WindowId windowID, pid_t pid,
                                      std::chrono::milliseconds timeout = kWindowScreenshotTimeout);

/// The single-window filter of `windowID` owned by `pid`; "the window's capture filter
/// took too long" after `timeout`, never a restart.
orv::desktop::ContentFilter windowFilter(orv::desktop::Desktop desktop,
                                         orv::desktop::WindowId windowID, pid_t pid,
                                         std::chrono::milliseconds timeout = kWindowFilterTimeout);

/// One still through a filter; "window capture took too long" after `timeout`, never a
/// restart.
orv::image::PixelBuffer captureWindow(orv::desktop::Desktop desktop,
                                      const orv::desktop::ContentFilter& filter,
                                      std::chrono::milliseconds timeout = kWindowStillTimeout);

struct WindowOwnerAndBounds {
  pid_t pid = 0;
  orv::desktop::Rect bounds;
};

/// The owner and bounds the window server gives for one window; none for id 0 (without
/// asking), an unknown window, or an entry without owner or bounds.
std::optional<WindowOwnerAndBounds> windowOwnerAndBounds(const orv::desktop::WindowList& windows,
                                                         orv::desktop::WindowId windowID);

}  // namespace pilotd
