// The size of an encoded preview picture: a window's size in points at its backing
// scale, shrunk (never grown) so its long edge fits the cap, in even whole pixels.
#pragma once

namespace pilotd {

/// Width and height in pixels.
struct PreviewSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PreviewSize&, const PreviewSize&) = default;
};

/// The picture size for a window of widthPoints x heightPoints at `scale` (a scale of 1
/// or below counts as 1) under the long-edge cap `maxLongEdge` (at least 64). Sides
/// below 1 point, or not finite, count as 1. When the picture shrinks, its long edge is
/// the cap exactly (rounded down to even); both sides are even and at least 2.
PreviewSize previewSize(double widthPoints, double heightPoints, double scale, int maxLongEdge);

}  // namespace pilotd
