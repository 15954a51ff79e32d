// The ax_scroll op: scrolls the scroll area around an element by whole lines, by moving
// its scroll bars (their value when it is settable, else their increment and decrement
// actions), or scrolls an element outside any scroll area into view.
//
// One line moves the content by 40 points of the scrollable range; the bar's value
// stays within 0...1. Nothing is undone after an error: a vertical scroll done before a
// horizontal one failed stays.
#pragma once

#include <cstdint>

#include "base/json/json.h"
#include "pilotd/accessibility/ax_op_deps.h"
#include "pilotd/accessibility/ax_target.h"

namespace pilotd {

/// The most lines one scroll moves either way.
inline constexpr std::int64_t kAXScrollLineLimit = 20;
/// Points of content one line moves.
inline constexpr double kAXScrollLinePoints = 40;

/// The op: the element road without action-line refs, then `axScroll`.
orv::json::Value doAXScroll(const AXOpDeps& deps, const ElementRequest& request,
                            const OpContext& ctx);

/// Scrolls by the request's "dy" and "dx" lines (clamped to -20...20); the target result.
orv::json::Value axScroll(const AXOpDeps& deps, const AXTarget& target,
                          const ElementRequest& request);

/// The bar value after moving `lines` lines from `current` in a range of `range` points:
/// min(current + lines * 40 / max(range, 50), 1), and 0 below 0.
double scrolledValue(double current, std::int64_t lines, double range);

/// Moves the area's vertical (or horizontal) bar by `lines` lines.
void moveScrollBar(const AXOpDeps& deps, const AXTarget& target,
                   const orv::desktop::AXElementRef& area, bool vertical, std::int64_t lines);

}  // namespace pilotd
