// Frames, focused windows and the main-display tests.
#include "pilotd/core/display_info.h"

#include <algorithm>

#include "pilotd/core/ax_attr.h"
#include "pilotd/core/status_info.h"

namespace pilotd {

namespace desktop = orv::desktop;
using desktop::Rect;

Rect mainDisplayAX(const desktop::Displays& displays) {
  return displays.bounds(displays.mainDisplayId());
}

Rect mainVisibleAX(const desktop::Displays& displays) {
  const auto screens = displays.screens();
  // Without a screen list this falls back to the display's full bounds, with nothing taken off for
  // the menu bar or Dock.
  if (screens.empty()) return mainDisplayAX(displays);
  const desktop::Screen& s = screens.front();
  // Screen frames measure y upward from the bottom, Accessibility downward from the top, so the
  // top edge is flipped. With a frame height of 1080 and a visible frame from y 80 to 1055, the
  // result starts at 1080 - 1055 = 25.
  return Rect{{s.visibleFrame.minX(), s.frame.size.height - s.visibleFrame.maxY()},
              s.visibleFrame.size};
}

std::optional<Rect> axFrame(const desktop::AXElement& element) {
  const desktop::AXRead position = element.attribute("AXPosition");
  const desktop::AXRead size = element.attribute("AXSize");
  const auto* p = position.ok() ? position.value.get<desktop::Point>() : nullptr;
  const auto* s = size.ok() ? size.value.get<desktop::Size>() : nullptr;
  if (!p || !s) return std::nullopt;
  return Rect{*p, *s};
}

std::optional<FocusedWindow> focusedWindow(const desktop::Desktop& d,
                                           const desktop::ProcessInstance& app) {
  if (!d.grants.accessibilityTrusted()) return std::nullopt;
  const desktop::AXElementRef application = applicationElement(d.accessibility, app);
  if (!application) return std::nullopt;
  // Set before the first attribute read, so an app that does not answer holds the caller up only
  // for this limit.
  application->setMessagingTimeout(kAXMessagingTimeout);
  // The focused window is preferred. The main window is tried when that read fails, gives no
  // element, or gives a window whose frame cannot be read.
  for (const char* attribute : {"AXFocusedWindow", "AXMainWindow"}) {
    const desktop::AXRead value = application->attribute(attribute);
    const auto* window = value.ok() ? value.value.get<desktop::AXElementRef>() : nullptr;
    if (!window || !*window) continue;
    if (const auto frame = axFrame(**window)) return FocusedWindow{*window, *frame};
  }
  return std::nullopt;
}

bool onMainDisplay(const desktop::Displays& displays, const Rect& rect) {
  const Rect main = mainDisplayAX(displays);
  // Negative when the rectangles lie apart. On a main display 1920 wide, a window starting at x
  // 1919.5 overlaps by 0.5 and fails the one-point minimum below.
  const double width = std::min(rect.maxX(), main.maxX()) - std::max(rect.minX(), main.minX());
  const double height = std::min(rect.maxY(), main.maxY()) - std::max(rect.minY(), main.minY());
  return width >= 1 && height >= 1;
}

bool partlyOnMainDisplay(const desktop::Displays& displays, const Rect& rect) {
  return desktop::overlap(rect, mainDisplayAX(displays)).has_value();
}

std::optional<Rect> frontWindowFrame(const desktop::Desktop& d, pid_t pid) {
  // The window server lists windows front to back, so the first match is the process's frontmost.
  // This path needs no Accessibility element, unlike `focusedWindow`.
  const auto list = d.windows.copyWindowInfo(
      desktop::kWindowListOptionOnScreenOnly | desktop::kWindowListExcludeDesktopElements, 0);
  if (!list) return std::nullopt;
  for (const auto& w : *list) {
    // Layer 0 holds normal windows, which leaves out menus and overlays; the size test drops
    // windows of one point or less in either direction.
    if (w.ownerPid == pid && w.layer == 0 && w.bounds && w.bounds->size.width > 1 &&
        w.bounds->size.height > 1)
      return w.bounds;
  }
  return std::nullopt;
}

}  // namespace pilotd
