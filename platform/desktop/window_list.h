// The window server's list of windows, shaped like CGWindowListCopyWindowInfo: entries
// front to back whose fields are optional because the system may leave any key out.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/geometry.h"

namespace orv::desktop {

/// A window number (CGWindowID); 0 names no window.
using WindowId = std::uint32_t;

/// CGWindowListOption bits, with the system's values.
enum WindowListOption : std::uint32_t {
  kWindowListOptionAll = 0,
  kWindowListOptionOnScreenOnly = 1U << 0,
  kWindowListOptionOnScreenAboveWindow = 1U << 1,
  kWindowListOptionOnScreenBelowWindow = 1U << 2,
  kWindowListOptionIncludingWindow = 1U << 3,
  kWindowListExcludeDesktopElements = 1U << 4,
};

/// One entry: kCGWindowNumber, kCGWindowOwnerPID, kCGWindowOwnerName, kCGWindowLayer,
/// kCGWindowAlpha, kCGWindowBounds, kCGWindowName, kCGWindowIsOnscreen.
struct WindowInfo {
  std::optional<WindowId> number;
  std::optional<pid_t> ownerPid;
  std::optional<std::string> ownerName;
  std::optional<std::int64_t> layer;
  std::optional<double> alpha;
  std::optional<Rect> bounds;
  std::optional<std::string> name;  ///< absent unless the caller may read titles
  std::optional<bool> onScreen;     ///< absent means not on screen
};

class WindowList {
 public:
  virtual ~WindowList() = default;
  /// CGWindowListCopyWindowInfo(options, relativeToWindow), front to back; none when
  /// the window server gives no list.
  [[nodiscard]] virtual std::optional<std::vector<WindowInfo>> copyWindowInfo(
      std::uint32_t options, WindowId relativeToWindow) const = 0;
};

}  // namespace orv::desktop
