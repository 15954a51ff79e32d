// One-shot stills for previews: a content filter made from a fresh shareable-content
// snapshot, and one image through a filter, each waiting a limited time for the
// asynchronous capture call. A time-out is an ordinary error here (a preview falls back
// to black); the task left behind finishes on its own and its result is dropped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

#include "base/dispatch/executor.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// How long each step of a still may take.
inline constexpr std::chrono::seconds kPreviewStillTimeout{3};

/// A fresh snapshot of shareable content, turned into a filter by `make` (which may
/// throw HelperError). Throws HelperError: `timeoutMessage` after `timeout`,
/// "capture failed: " + the platform's text when there is no content, or what `make`
/// threw.
orv::desktop::ContentFilter previewFilterFromContent(
    orv::desktop::ScreenCapture& capture, bool onScreenWindowsOnly,
    orv::dispatch::Duration timeout,
    const std::string& timeoutMessage,
    std::function<orv::desktop::ContentFilter(const orv::desktop::ShareableContent&)> make);

/// One image through `filter` at its content size and scale; throws HelperError
/// ("the capture took too long", "capture failed: " + the platform's text).
orv::image::PixelBuffer previewCaptureImage(orv::desktop::ScreenCapture& capture,
                                            const orv::desktop::ContentFilter& filter,
                                            orv::dispatch::Duration timeout);

}  // namespace pilotd
