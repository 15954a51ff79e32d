// Displays and screens, shaped like CoreGraphics display calls and NSScreen.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/desktop/geometry.h"

namespace orv::desktop {

/// A display id (CGDirectDisplayID).
using DisplayId = std::uint32_t;

/// One entry of NSScreen.screens. Unlike everything else here these rectangles are in
/// AppKit coordinates: origin at the bottom left of the main screen, y growing upwards.
struct Screen {
  Rect frame;
  Rect visibleFrame;
};

class Displays {
 public:
  virtual ~Displays() = default;
  /// CGMainDisplayID.
  [[nodiscard]] virtual DisplayId mainDisplayId() const = 0;
  /// CGDisplayBounds in global display points; a zero rectangle for an unknown id.
  [[nodiscard]] virtual Rect bounds(DisplayId id) const = 0;
  /// Pixel size of the display's current mode (CGDisplayCopyDisplayMode); none when the
  /// display has no readable mode.
  [[nodiscard]] virtual std::optional<PixelSize> modePixelSize(DisplayId id) const = 0;
  /// CGGetDisplaysWithPoint: up to `maxDisplays` displays whose bounds contain the point;
  /// none on error.
  [[nodiscard]] virtual std::optional<std::vector<DisplayId>> displaysAtPoint(
      Point p, std::uint32_t maxDisplays) const = 0;
  /// NSScreen.screens, the screen with the menu bar first; may be empty.
  [[nodiscard]] virtual std::vector<Screen> screens() const = 0;
};

}  // namespace orv::desktop
