// The windows a display preview blacks out.
#include "pilotd/preview/preview_display_blackout.h"

#include <algorithm>

#include "pilotd/core/helper_pid.h"
#include "pilotd/preview/preview_timing.h"

namespace pilotd {

using orv::desktop::Rect;
using orv::desktop::RunningApp;
using orv::desktop::WindowId;
using orv::desktop::WindowInfo;

std::vector<Rect> DisplayBlackout::windows() {
  const orv::desktop::Desktop& desktop = env_.desktop;
  const Rect display = desktop.displays.bounds(desktop.displays.mainDisplayId());
  if (display.size.width <= 0 || display.size.height <= 0) return {};
  const auto list = desktop.windows.copyWindowInfo(orv::desktop::kWindowListOptionOnScreenOnly, 0);
  // Without a list there is no telling what is on screen, so everything is covered.
  if (!list) return {display};
  const pid_t self = kHelperPid();
  std::vector<const WindowInfo*> onDisplay;
  std::map<pid_t, std::vector<WindowId>> byOwner;
  for (const WindowInfo& w : *list) {
    if (!w.bounds || (w.ownerPid && *w.ownerPid == self)) continue;
    if (!orv::desktop::overlap(*w.bounds, display)) continue;
    onDisplay.push_back(&w);
    // A window without a number counts as 0, so it still changes the list that showsWebPages()
    // compares.
    if (w.ownerPid) byOwner[*w.ownerPid].push_back(w.number.value_or(0));
  }
  const double now = hostNow(desktop.clock);
  std::map<pid_t, bool> paintOwner;
  for (auto& [pid, numbers] : byOwner) {
    // The window server lists front to back. Sorted, {71, 70} after a raise equals the remembered
    // {70, 71} and causes no new probe.
    std::sort(numbers.begin(), numbers.end());
    const std::optional<RunningApp> app = env_.rules.runningApp(pid);
    // The order matters for cost: the Accessibility probe runs only for a running app that isn't
    // already painted for being denied.
    paintOwner[pid] = !app || env_.rules.isDenied(*app, false) || showsWebPages(*app, numbers, now);
  }
  {
    orv::MutexLock hold(lock_);
    // Forgets apps with no window left on the display, which keeps the map from growing with every
    // process seen.
    std::erase_if(plain_, [&](const auto& entry) { return !byOwner.contains(entry.first); });
  }
  std::vector<Rect> rects;
  for (const WindowInfo* w : onDisplay) {
    if (!w->ownerPid || paintOwner[*w->ownerPid]) rects.push_back(*w->bounds);
  }
  return rects;
}

bool DisplayBlackout::showsWebPages(const RunningApp& app, const std::vector<WindowId>& windows,
                                    double now) {
  BrowserRecognition& browsers = env_.browsers();
  if (browsers.isBrowser(app)) return true;
  {
    // The lock covers only the lookup and the later store, not the probe between them, so a slow
    // tree walk doesn't hold up another thread.
    orv::MutexLock hold(lock_);
    const auto known = plain_.find(app.pid());
    // The instance is compared too, since a pid can be reused by another process with the same
    // window numbers.
    if (known != plain_.end() && known->second.instance == app.instance &&
        known->second.windows == windows && now - known->second.probedAt < kPreviewWebProbeSeconds)
      return false;
  }
  const bool web = browsers.isBrowserLike(app, true);
  orv::MutexLock hold(lock_);
  if (web) {
    plain_.erase(app.pid());
  } else {
    plain_[app.pid()] = PlainApp{app.instance, windows, now};
  }
  return web;
}

}  // namespace pilotd
