// Finding the System Settings window the permission guide sits beside: the largest
// ordinary, visible window of a System Settings process, from the window server's
// on-screen list. No window found is an answer too: the guide then counts its time
// without Settings.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <span>

#include "platform/desktop/desktop.h"
#include "platform/desktop/geometry.h"

namespace pilotd {

/// The least width and height, in points, of a window that counts as the Settings window.
inline constexpr double kSettingsWindowMinSide = 50;

/// One window the Settings search considers.
struct PermGuideWin {
  std::int32_t pid = 0;
  std::int64_t layer = 0;
  orv::desktop::Rect bounds;  ///< global display points, origin top left
  double alpha = 1;
};

/// Among the windows of the given pids on layer 0 with alpha above 0.01 and both sides
/// at least kSettingsWindowMinSide, the frame of the one with the largest area (the
/// earlier of equal areas); none when no window qualifies.
std::optional<orv::desktop::Rect> largestSettingsWindow(std::span<const PermGuideWin> wins,
                                                        const std::set<std::int32_t>& settingsPids);

/// The frame of the System Settings window on screen now: the on-screen windows without
/// desktop elements, those of processes whose running app has the bundle id
/// kSystemSettingsBundleId (asked once per pid), through `largestSettingsWindow`.
/// Entries without an owner pid or bounds are skipped; a missing layer counts as -1, a
/// missing alpha as 1. None when the window server gives no list.
std::optional<orv::desktop::Rect> currentSettingsWindow(const orv::desktop::WindowList& windows,
                                                        const orv::desktop::Workspace& workspace);

}  // namespace pilotd
