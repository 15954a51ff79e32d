// Picture sizes for previews.
#include "pilotd/preview/preview_size.h"

#include <algorithm>
#include <cmath>

namespace pilotd {
namespace {

constexpr int kMinCap = 64;

double side(double points, double scale) {
  if (!std::isfinite(points) || points < 1) points = 1;
  return points * scale;
}

int evenPixels(double pixels) {
  int n = static_cast<int>(pixels);
  if (n <= 2) return 2;
  return n - n % 2;
}

}  // namespace

PreviewSize previewSize(double widthPoints, double heightPoints, double scale, int maxLongEdge) {
  if (!(scale > 1) || !std::isfinite(scale)) scale = 1;
  const double width = side(widthPoints, scale);
  const double height = side(heightPoints, scale);
  const double cap = std::max(maxLongEdge, kMinCap);
  const double longEdge = std::max(width, height);
  if (longEdge <= cap) return {evenPixels(std::floor(width)), evenPixels(std::floor(height))};
  // Shrinking: the long edge becomes the cap itself. Scaling it by cap / longEdge would
  // round to one pixel short (1279.99... for 2880 points at a cap of 1280), and an even
  // rounding would then lose another. The short edge is multiplied before dividing, so
  // a whole result comes out whole.
  const auto shrink = [&](double edge) {
    return edge == longEdge ? cap : std::floor(edge * cap / longEdge);
  };
  return {evenPixels(shrink(width)), evenPixels(shrink(height))};
}

}  // namespace pilotd
