// Clamping request values to the preview limits.
#include "pilotd/preview/preview_limits.h"

#include <algorithm>
#include <cstdint>

namespace pilotd {
namespace {

int clampTo(std::optional<double> whole, int fallback, IntRange range) {
  return static_cast<int>(std::clamp(whole.value_or(fallback), static_cast<double>(range.lo),
                                     static_cast<double>(range.hi)));
}

}  // namespace

int previewClampFps(std::optional<double> whole, int fallback) {
  return clampTo(whole, fallback, kPreviewFpsRange);
}

int previewClampLongEdge(std::optional<double> whole, int fallback) {
  return clampTo(whole, fallback, kPreviewLongEdgeRange);
}

bool previewSlotFree(int running, int pending) {
  return std::int64_t{running} + pending < kPreviewMaxStreams;
}

}  // namespace pilotd
