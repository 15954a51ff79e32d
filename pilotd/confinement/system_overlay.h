// The system overlays (Dock, Notification Center, Control Center, Spotlight) that hit
// testing lets input pass through when they cover nearly all of a display, and the
// menu bar's height.
#pragma once

#include <optional>
#include <string_view>

#include "pilotd/core/op_context.h"
#include "platform/desktop/app_bundles.h"
#include "platform/desktop/displays.h"
#include "platform/desktop/workspace.h"

namespace pilotd {

/// The four overlay bundle ids.
const BundleIdSet& overlayBundleIds();

/// The bundle id is an overlay's and its bundle lies under /System/Library/CoreServices/.
bool isSystemOverlay(std::string_view bundleId, std::string_view bundlePath);
/// `isSystemOverlay` of a running app, its bundle path resolved through symlinks.
bool isSystemOverlayApp(const orv::desktop::RunningApp& app,
                        const orv::desktop::AppBundles& bundles);
/// An overlay element whose frame covers at least 90 % of the display's area.
bool isOverlayPassThrough(std::string_view bundleId, std::string_view bundlePath,
                          const std::optional<orv::desktop::Rect>& frame,
                          const orv::desktop::Rect& display);
/// The rectangle, grown by 1 pt on every side, contains the whole display under `at`;
/// false when no display is there.
bool coversDisplay(const orv::desktop::Rect& rect, orv::desktop::Point at,
                   const orv::desktop::Displays& displays);

/// The menu bar's height in points: the first screen's frame top minus its visible
/// frame top; 25 without screens or for a result that is not positive.
double menuBarHeight(const orv::desktop::Displays& displays);

}  // namespace pilotd
