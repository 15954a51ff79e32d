// Window lookups and facts for snapshots, screenshots and previews.
#include "pilotd/core/window_helpers.h"

#include <cmath>
#include <optional>
#include <string>

#include "pilotd/core/ax_attr.h"

namespace pilotd {

namespace {

using orv::desktop::AXElementRef;
using orv::desktop::AXValue;
using orv::desktop::Rect;

// The attribute reads in this file go through here, so the messaging time-out is set on the
// element right before it is asked and a slow app holds up one read at a time. The element must
// not be null. A failed read becomes nullopt, which the callers turn into an empty string, a null
// element or no frame.
std::optional<AXValue> attr(const AXElementRef& el, std::string_view name) {
  el->setMessagingTimeout(kWindowElementTimeout);
  orv::desktop::AXRead read = el->attribute(name);
  if (!read.ok()) return std::nullopt;
  return std::move(read.value);
}

// The value stays in `v` while `s` points into it, and the text is copied out on return. A value
// of another type gives "" just as a failed read does.
std::string stringAttr(const AXElementRef& el, std::string_view name) {
  const std::optional<AXValue> v = attr(el, name);
  const std::string* s = v ? v->get<std::string>() : nullptr;
  return s ? *s : std::string();
}

// Null covers both a failed read and a value that is no element, so callers test the result before
// using it.
AXElementRef elementAttr(const AXElementRef& el, std::string_view name) {
  const std::optional<AXValue> v = attr(el, name);
  const AXElementRef* e = v ? v->get<AXElementRef>() : nullptr;
  return e ? *e : nullptr;
}

// AXPosition and AXSize as one frame; none unless both read as a point and a size.
std::optional<Rect> frameOf(const AXElementRef& el) {
  const std::optional<AXValue> pos = attr(el, "AXPosition");
  const std::optional<AXValue> size = attr(el, "AXSize");
  const auto* p = pos ? pos->get<orv::desktop::Point>() : nullptr;
  const auto* s = size ? size->get<orv::desktop::Size>() : nullptr;
  if (p == nullptr || s == nullptr) return std::nullopt;
  return Rect{*p, *s};
}

// Each coordinate is compared on its own, limit included: 50, 50, 400, 300 matches 51, 49, 400,
// 301, while a width of 403 against 400 does not match.
bool sameFrame(const Rect& a, const Rect& b) {
  return std::fabs(a.origin.x - b.origin.x) <= kSameFrameSlack &&
         std::fabs(a.origin.y - b.origin.y) <= kSameFrameSlack &&
         std::fabs(a.size.width - b.size.width) <= kSameFrameSlack &&
         std::fabs(a.size.height - b.size.height) <= kSameFrameSlack;
}

// The null test comes first because `isAXWindow` reads from the element.
AXElementRef windowOrNull(const AXElementRef& el) {
  return el && isAXWindow(el) ? el : nullptr;
}

// The main display's factor as the status geometry reports it: without a readable mode
// its pixels are its points (truncated), and a display without width counts as 1.
double mainScaleFactor(const orv::desktop::Displays& displays) {
  const orv::desktop::DisplayId main = displays.mainDisplayId();
  const Rect bounds = displays.bounds(main);
  const auto pixels = displays.modePixelSize(main);
  const auto widthPixels = pixels ? pixels->width : static_cast<std::int64_t>(bounds.size.width);
  if (bounds.size.width > 0) return static_cast<double>(widthPixels) / bounds.size.width;
  return 1.0;
}

}  // namespace

bool isWindowRole(std::string_view role) {
  return role == "AXWindow";
}

bool walkSkipsRole(std::string_view role) {
  return role == "AXMenuBar";
}

// A role that cannot be read arrives as "" and so counts as no window. The element must not be
// null.
bool isAXWindow(const AXElementRef& el) {
  return isWindowRole(stringAttr(el, "AXRole"));
}

orv::desktop::WindowId cgWindowID(const orv::desktop::Desktop& desktop, const AXElementRef& el,
                                  pid_t pid) {
  const std::optional<Rect> frame = frameOf(el);
  if (!frame) return 0;
  // The on-screen-only option is left out, so windows that are not on screen can be matched too.
  const auto list =
      desktop.windows.copyWindowInfo(orv::desktop::kWindowListExcludeDesktopElements, 0);
  if (!list) return 0;
  const std::string title = stringAttr(el, "AXTitle");
  std::optional<orv::desktop::WindowId> first;
  int candidates = 0;
  std::optional<orv::desktop::WindowId> named;
  for (const orv::desktop::WindowInfo& w : *list) {
    // Bounds and number are tested here because the lines below dereference both.
    if (w.ownerPid != pid || w.layer != 0 || !w.bounds || !w.number) continue;
    if (!sameFrame(*w.bounds, *frame)) continue;
    ++candidates;
    if (!first) first = *w.number;
    // A missing name counts as "", so it matches an element whose title is empty or unreadable.
    if (!named && w.name.value_or("") == title) named = *w.number;
  }
  // The title only breaks ties: a single frame match is returned even if its name differs. With
  // windows 32 "Twin B" and 33 "Twin A" in one frame, an element titled "Twin A" gets 33 although
  // 32 came first.
  if (candidates > 1 && named) return *named;
  return first.value_or(0);
}

AXElementRef appWindow(const orv::desktop::Desktop& desktop, const orv::desktop::RunningApp& app,
                       std::int64_t id, orv::desktop::Clock::TimePoint deadline) {
  const AXElementRef application = applicationElement(desktop.accessibility, app.instance);
  if (!application) return nullptr;
  // A positive id skips these shortcuts and goes to the list, since the main window need not be
  // the one asked for. An element of another role is passed over, so the next source gets its
  // turn.
  if (id <= 0) {
    if (AXElementRef main = windowOrNull(elementAttr(application, "AXMainWindow"))) return main;
    if (AXElementRef focused = windowOrNull(elementAttr(application, "AXFocusedWindow")))
      return focused;
  }
  // Each window costs reads of its own (role, frame, title): an app with hundreds of
  // slow windows must not hold the op past its deadline, so they are read one by one
  // and only as far as needed.
  const std::optional<AXValue> list = attr(application, "AXWindows");
  // `items` points into `list`, which therefore has to outlive the loop.
  const auto* items = list ? list->get<AXValue::Array>() : nullptr;
  if (items == nullptr) return nullptr;
  for (const AXValue& item : *items) {
    // The time is checked between windows only, so reads already begun for one window can run past
    // the deadline. Callers get the same nullptr as for no match.
    if (desktop.clock.now() > deadline) return nullptr;
    const AXElementRef* w = item.get<AXElementRef>();
    if (!w || !*w || !isAXWindow(*w)) continue;
    // For an id of 0 or less the first window wins without the cost of `cgWindowID`. Otherwise the
    // id is positive, so a window whose lookup gave 0 cannot match.
    if (id <= 0 || static_cast<std::int64_t>(cgWindowID(desktop, *w, app.pid())) == id) return *w;
  }
  return nullptr;
}

double scaleFactor(const orv::desktop::Displays& displays, const Rect& rect) {
  // The centre decides for a rectangle that spans displays: origin 1500, 100 with size 100 by 100
  // is looked up at 1550, 150.
  const orv::desktop::Point centre{rect.origin.x + rect.size.width / 2,
                                   rect.origin.y + rect.size.height / 2};
  const auto ids = displays.displaysAtPoint(centre, 4);
  if (ids && !ids->empty()) {
    const Rect bounds = displays.bounds(ids->front());
    const auto pixels = displays.modePixelSize(ids->front());
    // A display without a readable mode takes the main display's factor, not 1; the width test
    // keeps the division from a zero divisor.
    if (pixels && bounds.size.width > 0)
      return static_cast<double>(pixels->width) / bounds.size.width;
  }
  return mainScaleFactor(displays);
}

orv::json::Value windowInfo(const orv::desktop::Desktop& desktop, const AXElementRef& el,
                            pid_t pid) {
  // An unreadable frame becomes all zeros, so its scale factor is looked up at 0, 0. `cgWindowID`
  // reads the frame again for itself.
  const Rect frame = frameOf(el).value_or(Rect{});
  return {{"window_id", static_cast<std::int64_t>(cgWindowID(desktop, el, pid))},
          {"title", stringAttr(el, "AXTitle")},
          {"x", frame.origin.x},
          {"y", frame.origin.y},
          {"width_points", frame.size.width},
          {"height_points", frame.size.height},
          {"scale_factor", scaleFactor(desktop.displays, frame)}};
}

}  // namespace pilotd
