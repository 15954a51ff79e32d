// Clamping request values to the preview limits.
#include "pilotd/preview/preview_limits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pilotd {
namespace {

// Any whole JSON number counts, however large: 1e30 is above the range, not absent.
int clampTo(const orv::json::Value* value, int fallback, IntRange range) {
  double n = fallback;
  if (value != nullptr) {
    std::optional<double> d = orv::json::asNumber(*value);
    if (d && std::trunc(*d) == *d) n = *d;
  }
  return static_cast<int>(
      std::clamp(n, static_cast<double>(range.lo), static_cast<double>(range.hi)));
}

}  // namespace

int previewClampFps(const orv::json::Value* value, int fallback) {
  return clampTo(value, fallback, kPreviewFpsRange);
}

int previewClampLongEdge(const orv::json::Value* value, int fallback) {
  return clampTo(value, fallback, kPreviewLongEdgeRange);
}

bool previewSlotFree(int running, int pending) {
  return std::int64_t{running} + pending < kPreviewMaxStreams;
}

}  // namespace pilotd
