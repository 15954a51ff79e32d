// The `window_screenshot` op: a PNG of one window of an allowed app, captured in the
// background (a minimized window is restored in place first, the app is never brought to
// the front). A browser window's page is judged before and after the capture, and a
// window whose page fails either judgement is refused rather than greyed.
#pragma once

#include "base/json/json.h"
#include "pilotd/capture/capture_deps.h"
#include "pilotd/core/helper_context.h"
#include "pilotd/protocol/requests.h"

namespace pilotd {

/// Reads of AXMinimized after asking a window to restore, and the pauses around them.
inline constexpr int kRestoreReads = 20;
inline constexpr std::chrono::milliseconds kRestorePoll{50};
inline constexpr std::chrono::milliseconds kRestoreSettle{200};

/// The op, on the actor's queue with the request's operation context.
orv::json::Value doWindowScreenshot(HelperContext& context, const CaptureDeps& deps,
                                    const ScreenshotRequest& request, const OpContext& ctx);

}  // namespace pilotd
