// The limits of live previews, process-wide constants, and the functions that clamp a
// request's rate and size to them.
#pragma once

#include <optional>

namespace pilotd {

/// An inclusive range of integers.
struct IntRange {
  int lo;
  int hi;
};

/// The most previews that may run or start at once; reported as "preview_max_streams".
inline constexpr int kPreviewMaxStreams = 12;
/// The longest time between key frames, in seconds.
inline constexpr int kPreviewKeyIntervalSeconds = 2;
/// Allowed frame rates ("max_fps").
inline constexpr IntRange kPreviewFpsRange{1, 30};
/// Allowed longest picture edges in pixels ("max_long_edge_px").
inline constexpr IntRange kPreviewLongEdgeRange{256, 1920};
/// The descriptor of the frame pipe.
inline constexpr int kFramePipeFD = 3;
/// How many captured pictures a stream's capture may hold.
inline constexpr int kPreviewQueueDepth = 3;

/// A request's whole number (however large: 1e30 is above the range, not absent), else
/// the fallback; either clamped to kPreviewFpsRange.
int previewClampFps(std::optional<double> whole, int fallback);
/// The same with kPreviewLongEdgeRange.
int previewClampLongEdge(std::optional<double> whole, int fallback);
/// True while running + pending stays below kPreviewMaxStreams.
bool previewSlotFree(int running, int pending);

}  // namespace pilotd
