// The window list, the Accessibility hit test and the target of a pointer event.
#include "pilotd/confinement/hit_test.h"

#include <cstdint>
#include <string>

#include "pilotd/confinement/system_overlay.h"
#include "pilotd/core/ax_attr.h"
#include "pilotd/core/log.h"

namespace pilotd {

namespace desktop = orv::desktop;
using desktop::AXElementRef;
using desktop::Point;
using desktop::Rect;
using desktop::RunningApp;
using Kind = AXHitResult::Kind;

namespace {

AXHitResult hitOf(RunningApp app, AXElementRef window) {
  return {Kind::hit, AXHit{std::move(app), std::move(window)}};
}

AXElementRef elementOf(const std::optional<desktop::AXValue>& value) {
  const AXElementRef* element = value ? value->get<AXElementRef>() : nullptr;
  return element ? *element : nullptr;
}

// AXPosition and AXSize within the deadline; none unless both read.
std::optional<Rect> frameWithin(const AXElementRef& element, const ReadDeadline& deadline) {
  const auto position = deadline.attribute(element, "AXPosition");
  const auto size = deadline.attribute(element, "AXSize");
  const auto* p = position ? position->get<Point>() : nullptr;
  const auto* s = size ? size->get<desktop::Size>() : nullptr;
  if (!p || !s) return std::nullopt;
  return Rect{*p, *s};
}

std::string truncated(double v) {
  return std::to_string(static_cast<std::int64_t>(v));
}

}  // namespace

HitTester::HitTester(const desktop::Desktop& desktop, HelperSelf self)
    : desktop_(desktop), self_(std::move(self)) {}

std::vector<WinInfo> HitTester::onScreenWindows() const {
  const auto list = desktop_.windows.copyWindowInfo(desktop::kWindowListOptionOnScreenOnly, 0);
  std::vector<WinInfo> windows;
  if (!list) return windows;
  windows.reserve(list->size());
  for (const desktop::WindowInfo& entry : *list) {
    if (!entry.bounds || !entry.ownerPid || *entry.ownerPid == self_.pid) continue;
    windows.push_back({*entry.ownerPid, entry.ownerName.value_or(""), entry.layer.value_or(-1),
                       entry.alpha.value_or(1.0), *entry.bounds});
  }
  return windows;
}

AXHitResult HitTester::axHitDetail(Point point, const ReadDeadline& deadline) const {
  if (!desktop_.grants.accessibilityTrusted()) return {Kind::failClosed, std::nullopt};
  const AXElementRef systemWide = desktop_.accessibility.systemWideElement();
  if (!systemWide || !deadline.arm(*systemWide)) return {Kind::failClosed, std::nullopt};
  const auto found =
      systemWide->elementAtPosition(static_cast<float>(point.x), static_cast<float>(point.y));
  if (!found.ok() || !found.value) return {Kind::noElement, std::nullopt};

  const desktop::ProcessInstance owner = found.value->process();
  if (owner.pid <= 0) return {Kind::noElement, std::nullopt};
  std::optional<RunningApp> app = desktop_.workspace.runningApp(owner.pid);
  if (!app) return {Kind::noElement, std::nullopt};
  if (owner.pid == self_.pid) {
    logErr("axHitAt: hit a helper window at (" + truncated(point.x) + ", " + truncated(point.y) +
           "); treating the target as unknown");
    return {Kind::failClosed, std::nullopt};
  }
  // The element's process ended and another one holds its pid now: nothing of the hit
  // may be read or judged as that other app's.
  if (app->instance != owner) return {Kind::noElement, std::nullopt};

  AXElementRef window = elementOf(deadline.attribute(found.value, "AXWindow"));
  if (window && window->process() != owner) window = nullptr;

  const std::optional<Rect> display = displayBoundsAt(point);
  if (!display) return hitOf(std::move(*app), std::move(window));
  const std::string bundlePath =
      app->bundlePath ? desktop_.bundles.resolvingSymlinks(*app->bundlePath) : "";
  if (!isOverlayPassThrough(app->bundleId.value_or(""), bundlePath,
                            frameWithin(found.value, deadline), *display))
    return hitOf(std::move(*app), std::move(window));

  // An overlay that covers the display: the event is meant for the normal window below.
  const std::optional<pid_t> below = firstLayer0Pid(onScreenWindows(), point);
  if (!below) return {Kind::failClosed, std::nullopt};
  std::optional<RunningApp> under = desktop_.workspace.runningApp(*below);
  if (!under || under->pid() == app->pid()) return {Kind::failClosed, std::nullopt};
  AXElementRef underWindow = appWindowAt(*under, point, deadline);
  return hitOf(std::move(*under), std::move(underWindow));
}

AXElementRef HitTester::appWindowAt(const RunningApp& app, Point point,
                                    const ReadDeadline& deadline) const {
  const AXElementRef application = applicationElement(desktop_.accessibility, app.instance);
  if (!application) return nullptr;
  const auto windows = deadline.attribute(application, "AXWindows");
  const auto* list = windows ? windows->get<desktop::AXValue::Array>() : nullptr;
  if (!list) return nullptr;
  for (const desktop::AXValue& item : *list) {
    if (deadline.spent()) return nullptr;
    const AXElementRef* window = item.get<AXElementRef>();
    if (!window || !*window) continue;
    const auto minimized = deadline.attribute(*window, "AXMinimized");
    if (minimized && minimized->get<bool>() && *minimized->get<bool>()) continue;
    if (const auto frame = frameWithin(*window, deadline); frame && frame->contains(point))
      return *window;
  }
  return nullptr;
}

std::optional<AXHit> HitTester::axHitAt(Point point) const {
  return axHitAt(point, ReadDeadline(desktop_.clock));
}

std::optional<AXHit> HitTester::axHitAt(Point point, const ReadDeadline& deadline) const {
  return axHitDetail(point, deadline).hit;
}

std::optional<RunningApp> HitTester::axAppAt(Point point, const ReadDeadline& deadline) const {
  std::optional<AXHit> hit = axHitAt(point, deadline);
  if (!hit) return std::nullopt;
  return std::move(hit->app);
}

std::optional<RunningApp> HitTester::pointTargetApp(Point point) const {
  return pointTargetApp(point, ReadDeadline(desktop_.clock));
}

std::optional<RunningApp> HitTester::pointTargetApp(Point point,
                                                    const ReadDeadline& deadline) const {
  AXHitResult result = axHitDetail(point, deadline);
  if (result.kind == Kind::hit) return std::move(result.hit->app);
  if (result.kind == Kind::failClosed) return std::nullopt;

  // Nothing was hit: the window server names the target only when the frontmost app
  // owns the whole stack down to its normal window. A window whose app is gone is not
  // seen through here, so it leaves the owner unknown.
  const std::vector<WinInfo> windows = onScreenWindows();
  std::optional<RunningApp> front = desktop_.workspace.frontmostApp();
  const auto skip = [&](const WinInfo& w) {
    const std::optional<RunningApp> app = desktop_.workspace.runningApp(w.pid);
    return app && seenThrough(*app, w, point);
  };
  const std::optional<pid_t> pid =
      stackFallbackPid(windows, point, front ? std::optional(front->pid()) : std::nullopt, skip);
  if (!pid) return std::nullopt;
  return front;
}

bool HitTester::seenThrough(const RunningApp& app, const WinInfo& window, Point point) const {
  return (isSystemOverlayApp(app, desktop_.bundles) &&
          coversDisplay(window.bounds, point, desktop_.displays)) ||
         isRecorderApp(app, desktop_.bundles);
}

std::vector<RunningApp> HitTester::windowStackAt(Point point) const {
  std::vector<RunningApp> stack;
  for (const WinInfo& w : onScreenWindows()) {
    if (!isCountedAt(w, point) || w.owner == kWindowServerOwner) continue;
    std::optional<RunningApp> app = desktop_.workspace.runningApp(w.pid);
    if (!app || seenThrough(*app, w, point)) continue;
    stack.push_back(std::move(*app));
    if (w.layer == 0) break;
  }
  return stack;
}

std::optional<RunningApp> HitTester::appAt(Point point) const {
  std::vector<RunningApp> stack = windowStackAt(point);
  if (stack.empty()) return std::nullopt;
  return std::move(stack.front());
}

std::optional<RunningApp> HitTester::layer0OwnerAt(Point point) const {
  const std::optional<pid_t> pid = firstLayer0Pid(onScreenWindows(), point);
  if (!pid) return std::nullopt;
  return desktop_.workspace.runningApp(*pid);
}

std::optional<Rect> HitTester::displayBoundsAt(Point point) const {
  const auto ids = desktop_.displays.displaysAtPoint(point, 1);
  if (!ids || ids->empty()) return std::nullopt;
  return desktop_.displays.bounds(ids->front());
}

}  // namespace pilotd
