// Visible parts of a rectangle and grey paint.
#include "pilotd/capture/redaction.h"

#include <cmath>

#include "platform/image/fill_rect.h"

namespace pilotd {

using orv::desktop::Rect;

namespace {

// Works out which parts of a window's rectangle can be seen and paints them grey in a display
// image. visibleParts finds the window in the front-to-back list, collects the opaque windows
// before it and has subtractRects cut them out of the frame. The pieces are in display points, and
// redact converts them to pixels of the image. No state is kept between calls.
bool within(double a, double b, double slack) { return std::fabs(a - b) <= slack; }

bool framesWithin(const Rect& a, const Rect& b, double slack) {
  return within(a.minX(), b.minX(), slack) && within(a.minY(), b.minY(), slack) &&
         within(a.size.width, b.size.width, slack) && within(a.size.height, b.size.height, slack);
}

}  // namespace

bool sameFrame(const Rect& a, const Rect& b) { return framesWithin(a, b, kFrameMatchSlack); }

std::vector<Rect> subtractRects(const Rect& base, const std::vector<Rect>& cuts) {
  std::vector<Rect> pieces{base};
  for (const Rect& cut : cuts) {
    std::vector<Rect> next;
    for (const Rect& r : pieces) {
      // The hit is the cut clipped to this piece, so the strips below never reach outside it. Base
      // (0,0) 200x100 with a cut at (110,-40) of 280x280 gives the hit (110,0) 90x100: only the
      // left strip, (0,0) 110x100, remains.
      const std::optional<Rect> hit = orv::desktop::overlap(r, cut);
      if (!hit) {
        next.push_back(r);
        continue;
      }
      const Rect& t = *hit;
      if (t.minY() > r.minY()) next.push_back({{r.minX(), r.minY()}, {r.size.width, t.minY() - r.minY()}});
      if (t.maxY() < r.maxY()) next.push_back({{r.minX(), t.maxY()}, {r.size.width, r.maxY() - t.maxY()}});
      if (t.minX() > r.minX()) next.push_back({{r.minX(), t.minY()}, {t.minX() - r.minX(), t.size.height}});
      if (t.maxX() < r.maxX()) next.push_back({{t.maxX(), t.minY()}, {r.maxX() - t.maxX(), t.size.height}});
    }
    pieces = std::move(next);
  }
  return pieces;
}

std::vector<Rect> visibleParts(const RedactRect& rect, const std::vector<WinInfo>& windows) {
  std::size_t own = windows.size();
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const WinInfo& w = windows[i];
    if (w.pid == rect.pid && w.layer == 0 && framesWithin(w.bounds, rect.frame, kOwnWindowSlack)) {
      own = i;
      break;
    }
  }
  // With no entry for the window, nothing is known to be in front of it, so the whole frame is
  // painted.
  if (own == windows.size()) return {rect.frame};
  std::vector<Rect> occluders;
  for (std::size_t i = 0; i < own; ++i) {
    const WinInfo& w = windows[i];
    // Written as a negated >= so that a NaN alpha also counts as not covering.
    if (w.layer != 0 || !(w.alpha >= kOpaqueAlpha) || w.owner == kWindowServerOwner) continue;
    const Rect shrunk{{w.bounds.minX() + kOccluderInset, w.bounds.minY() + kOccluderInset},
                      {w.bounds.size.width - 2 * kOccluderInset,
                       w.bounds.size.height - 2 * kOccluderInset}};
    // A window no more than 20 points wide or high has nothing left after the insets and covers
    // nothing.
    if (shrunk.size.width > 0 && shrunk.size.height > 0) occluders.push_back(shrunk);
  }
  return subtractRects(rect.frame, occluders);
}

bool redact(orv::image::PixelBuffer& image, const std::vector<Rect>& rects,
            const Rect& displayFrame) {
  if (image.format() != orv::image::PixelFormat::bgra32 || !(displayFrame.size.width > 0)) {
    return false;
  }
  // The width alone sets the scale for both axes: 2880 pixels over 1440 points gives 2.
  const double scale = image.width() / displayFrame.size.width;
  const auto level = static_cast<std::uint8_t>(std::lround(kRedactGrey * 255));
  const orv::image::Rgb grey{level, level, level};
  for (const Rect& r : rects) {
    orv::image::fillRectOutward(image, scale * (r.minX() - displayFrame.minX()),
                                scale * (r.minY() - displayFrame.minY()), scale * r.size.width,
                                scale * r.size.height, grey);
  }
  return true;
}

}  // namespace pilotd
