// The ax_scroll op, read top down: lines, the scroll area, its bars, or scroll to visible.
#include "pilotd/accessibility/ax_scroll_op.h"

#include <algorithm>
#include <cstdlib>

#include "pilotd/accessibility/element_reads.h"
#include "pilotd/core/ax_attr.h"
#include "pilotd/core/display_info.h"

namespace pilotd {

namespace {

using orv::desktop::AXElementRef;
using orv::desktop::AXValue;
using orv::json::Value;

// The element itself and at most 11 ancestors are searched for a scroll area.
constexpr int kScrollAreaSearch = 12;
// A viewport is taken as at least this tall (or wide); this, when it cannot be read.
constexpr double kMinViewport = 50;
constexpr double kUnknownViewport = 400;
// Without a measurable content, the range is this many viewports.
constexpr double kUnknownRangeViewports = 5;

AXElementRef elementAttr(const orv::desktop::AXElement& el, std::string_view name) {
  const std::optional<AXValue> value = axAttr(el, name);
  const AXElementRef* e = value ? value->get<AXElementRef>() : nullptr;
  return e ? *e : nullptr;
}

AXElementRef scrollAreaAround(const AXElementRef& el) {
  AXElementRef at = el;
  for (int i = 0; i < kScrollAreaSearch && at; ++i) {
    at->setMessagingTimeout(kElementTimeout);
    const std::optional<AXValue> role = axAttr(*at, "AXRole");
    if (role && *role == AXValue(std::string("AXScrollArea"))) return at;
    at = elementAttr(*at, "AXParent");
  }
  return nullptr;
}

double extent(const orv::desktop::Rect& r, bool vertical) {
  return vertical ? r.size.height : r.size.width;
}

// The scrollable range in points: content beyond the viewport, or five viewports when
// the content cannot be measured.
double scrollRange(const AXElementRef& area, bool vertical) {
  const std::optional<orv::desktop::Rect> frame = axFrame(*area);
  const double viewport =
      frame ? std::max(extent(standardized(*frame), vertical), kMinViewport) : kUnknownViewport;
  std::optional<double> content;
  const std::optional<AXValue> contents = axAttr(*area, "AXContents");
  if (const AXValue::Array* list = contents ? contents->get<AXValue::Array>() : nullptr) {
    for (const AXValue& member : *list) {
      const AXElementRef* e = member.get<AXElementRef>();
      if (!e || !*e) continue;
      (*e)->setMessagingTimeout(kElementTimeout);
      if (const std::optional<orv::desktop::Rect> f = axFrame(**e))
        content = std::max(content.value_or(0), extent(standardized(*f), vertical));
    }
  }
  if (content && *content > viewport) return *content - viewport;
  return kUnknownRangeViewports * viewport;
}

}  // namespace

double scrolledValue(double current, std::int64_t lines, double range) {
  const double moved = std::min(
      current + static_cast<double>(lines) * kAXScrollLinePoints / std::max(range, kMinViewport),
      1.0);
  return moved < 0 ? 0 : moved;
}

void moveScrollBar(const AXOpDeps& deps, const AXTarget& target, const AXElementRef& area,
                   bool vertical, std::int64_t lines) {
  if (lines == 0) return;
  const AXElementRef bar =
      elementAttr(*area, vertical ? "AXVerticalScrollBar" : "AXHorizontalScrollBar");
  if (!bar) {
    throw HelperError::failed("the scroll area of " + target.ref + " can't scroll " +
                              (vertical ? "vertically" : "horizontally"))
        .withReason(Reason::actionNotSupported);
  }
  bar->setMessagingTimeout(kElementTimeout);
  if (isSettable(*bar, "AXValue")) {
    const std::optional<AXValue> value = axAttr(*bar, "AXValue");
    const double current = value && value->isNumber() ? value->number() : 0;
    const double range = scrollRange(area, vertical);
    target.ctx.checkAbort(deps.abortState);
    checkDeadline(deps.desktop.clock, target, "scroll");
    axCheck(bar->setAttribute("AXValue", scrolledValue(current, lines, range)), "scroll",
            target.ref);
    return;
  }
  const char* action = lines > 0 ? "AXIncrement" : "AXDecrement";
  const std::vector<std::string> actions = axActionNames(*bar);
  if (std::find(actions.begin(), actions.end(), action) == actions.end()) {
    throw HelperError::failed("the scroll bar of " + target.ref +
                              " can't be moved in the background")
        .withReason(Reason::actionNotSupported);
  }
  for (std::int64_t i = 0; i < std::abs(lines); ++i) {
    target.ctx.checkAbort(deps.abortState);
    axCheck(bar->performAction(action), "scroll", target.ref);
  }
}

Value axScroll(const AXOpDeps& deps, const AXTarget& target, const ElementRequest& request) {
  const std::int64_t dx = std::clamp(request.dx, -kAXScrollLineLimit, kAXScrollLineLimit);
  const std::int64_t dy = std::clamp(request.dy, -kAXScrollLineLimit, kAXScrollLineLimit);
  if (dx == 0 && dy == 0) return targetResult(target);
  if (const AXElementRef area = scrollAreaAround(target.el)) {
    moveScrollBar(deps, target, area, /*vertical=*/true, dy);
    moveScrollBar(deps, target, area, /*vertical=*/false, dx);
    return targetResult(target);
  }
  const std::vector<std::string> actions = axActionNames(*target.el);
  if (std::find(actions.begin(), actions.end(), "AXScrollToVisible") != actions.end()) {
    checkDeadline(deps.desktop.clock, target, "scroll");
    axCheck(target.el->performAction("AXScrollToVisible"), "scroll", target.ref);
    return targetResult(target);
  }
  throw HelperError::failed(target.ref + " (" + target.role + ") is not in a scrollable area")
      .withReason(Reason::actionNotSupported);
}

Value doAXScroll(const AXOpDeps& deps, const ElementRequest& request, const OpContext& ctx) {
  return withAXTarget(deps, request, ctx, /*allowPseudo=*/false,
                      [&](const AXTarget& target) { return axScroll(deps, target, request); });
}

}  // namespace pilotd
