// Plain geometry in global display points (origin at the top left of the main display,
// y growing downwards), as the window server and Accessibility use it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace orv::desktop {

/// A point in global display points.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

/// A rectangle; its size is never negative once it came through a constructor of ours.
struct Rect {
  Point origin;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;

  [[nodiscard]] double minX() const { return origin.x; }
  [[nodiscard]] double minY() const { return origin.y; }
  [[nodiscard]] double maxX() const { return origin.x + size.width; }
  [[nodiscard]] double maxY() const { return origin.y + size.height; }
  /// Half-open containment, as CGRectContainsPoint.
  [[nodiscard]] bool contains(Point p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
  }
};

/// The part two rectangles share, or none when it has no area (they only touch, do not
/// meet, or a side is not a number).
inline std::optional<Rect> overlap(const Rect& a, const Rect& b) {
  const double x0 = std::max(a.minX(), b.minX());
  const double y0 = std::max(a.minY(), b.minY());
  const double x1 = std::min(a.maxX(), b.maxX());
  const double y1 = std::min(a.maxY(), b.maxY());
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return Rect{{x0, y0}, {x1 - x0, y1 - y0}};
}

/// A character range in UTF-16 code units (CFRange).
struct Range {
  std::int64_t location = 0;
  std::int64_t length = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

/// Pixel dimensions of a display mode or an image.
struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

}  // namespace orv::desktop
