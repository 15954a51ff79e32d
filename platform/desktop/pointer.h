// The pointer as the window server knows it.
#pragma once

#include <optional>

#include "platform/desktop/geometry.h"

namespace orv::desktop {

class Pointer {
 public:
  virtual ~Pointer() = default;
  /// CGEventGetLocation of an event made without a source, in global display points;
  /// none when that event cannot be made.
  [[nodiscard]] virtual std::optional<Point> location() const = 0;
  /// CGWarpMouseCursorPosition, then CGAssociateMouseAndMouseCursorPosition(true): puts
  /// the cursor at the point without an event, and lets the mouse move it again.
  virtual void warpCursor(Point p) = 0;
};

}  // namespace orv::desktop
