// One still image of the main display, for screenshots and the capture timing test.
//
// The capture runs as an asynchronous task of the capture facility while the caller
// waits with a time limit. A capture that does not finish in time asks the process for
// a restart: a stall is never retried in-process, the Hub starts a fresh helper.
#pragma once

#include <chrono>

#include "pilotd/core/restart_latch.h"
#include "platform/desktop/desktop.h"
#include "platform/image/pixel_buffer.h"

namespace pilotd {

/// How long a screenshot op waits for its capture before the process gives up on it.
inline constexpr std::chrono::milliseconds kScreenshotCaptureTimeout{6000};

/// The main display at its full pixel size, cursor drawn, without pilotd's own windows.
/// Throws HelperError: "no display to capture" when the main display is not among the
/// shareable displays; after `timeout` it asks `restart` for the restart and throws
/// "screen capture stalled; the desktop helper is restarting. Take the screenshot
/// again."; a capture error is "screenshot failed: <description>", nothing at all
/// "screenshot returned no image". With ORV_HELPER_TRACE=1 each step is logged.
orv::image::PixelBuffer captureMainDisplay(
    orv::desktop::Desktop desktop, RestartLatch& restart,
    std::chrono::milliseconds timeout = kScreenshotCaptureTimeout);

}  // namespace pilotd
