// Readers of the machine's state that the probe payload, the status op and several
// ops report: the main display's geometry, the privacy grants, the OS version and the
// frontmost app with its window title. None of them fails: what cannot be read falls
// back to empty strings, 0 or a scale factor of 1.
#pragma once

#include <string>

#include "base/json/json.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// How long an Accessibility read of another app may wait for it, in seconds.
inline constexpr float kAXMessagingTimeout = 0.5F;

/// "display_id", "width_points", "height_points", "width_pixels", "height_pixels",
/// "scale_factor" of the main display; without a readable mode the point size counts
/// as the pixel size.
orv::json::Value mainDisplayGeometry(const orv::desktop::Desktop& desktop);

/// "accessibility", "screen_recording" and "checked"; with checkTCC false all three are
/// false and the system is not asked.
orv::json::Value grants(const orv::desktop::Desktop& desktop, bool checkTCC);

/// "macOS " + major.minor.patch.
std::string osVersion(const orv::desktop::Desktop& desktop);

/// The frontmost app's "app_name", "bundle_id", "pid" and "window_title"; empty strings
/// and pid 0 without a frontmost app, and an empty title when checkTCC is false.
orv::json::Value focusedInfo(const orv::desktop::Desktop& desktop, bool checkTCC = true);

}  // namespace pilotd
