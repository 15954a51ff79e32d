// The rectangle arithmetic of screenshot redaction and the painting itself: which parts
// of a browser window's rectangle are really visible (not behind opaque windows in
// front of it), and greying them in a display image.
//
// Geometry is in global display points, origin at the top left of the main display.
#pragma once

#include <sys/types.h>

#include <vector>

#include "pilotd/core/window_stack.h"
#include "platform/desktop/geometry.h"
#include "platform/image/pixel_buffer.h"

namespace pilotd {

/// A rectangle to paint over: a window's frame and the process that owns the window.
struct RedactRect {
  pid_t pid = 0;
  orv::desktop::Rect frame;
  friend bool operator==(const RedactRect&, const RedactRect&) = default;
};

/// How far two frames of one window may differ (each of x, y, width, height).
inline constexpr double kFrameMatchSlack = 2;
/// How far a window-server entry may differ from a rectangle and still be its window.
inline constexpr double kOwnWindowSlack = 4;
/// Occluders shrink by this much on every side, so an edge that may not line up exactly
/// with the window below stays grey.
inline constexpr double kOccluderInset = 10;
/// Windows at least this opaque hide what lies behind them.
inline constexpr double kOpaqueAlpha = 0.99;
/// The grey of painted areas, as a level of 0...1.
inline constexpr double kRedactGrey = 0.55;

/// Two frames agree within 2 points in x, y, width and height.
bool sameFrame(const orv::desktop::Rect& a, const orv::desktop::Rect& b);

/// The parts of `base` outside every rectangle of `cuts`, as pieces that never overlap:
/// for each cut, a piece it meets becomes the strips above and below (full width) and
/// left and right (the cut's height).
std::vector<orv::desktop::Rect> subtractRects(const orv::desktop::Rect& base,
                                              const std::vector<orv::desktop::Rect>& cuts);

/// The parts of the rectangle's frame not covered by opaque layer-0 windows in front of
/// its own window in `windows` (front to back); the whole frame when its window is not
/// in the list.
std::vector<orv::desktop::Rect> visibleParts(const RedactRect& rect,
                                             const std::vector<WinInfo>& windows);

/// Paints the rectangles grey into an image of the display whose bounds are
/// `displayFrame`, at the image's scale (its pixel width over the display's point
/// width), edges rounded outward. False, with the image untouched, when it is not a BGRA
/// image or the display has no width.
bool redact(orv::image::PixelBuffer& image, const std::vector<orv::desktop::Rect>& rects,
            const orv::desktop::Rect& displayFrame);

}  // namespace pilotd
