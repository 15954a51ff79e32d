// The stack rules over a window list.
#include "pilotd/core/window_stack.h"

namespace pilotd {

using orv::desktop::Point;

bool isCountedAt(const WinInfo& window, Point at) {
  return window.bounds.contains(at) && window.alpha > kCountedAlpha;
}

// Takes no skip and does not look at the owner, so it can name the window server or an overlay
// that `stackPidsAt` leaves out.
std::optional<pid_t> firstLayer0Pid(const std::vector<WinInfo>& windows, Point at) {
  for (const WinInfo& w : windows)
    if (isCountedAt(w, at) && w.layer == 0) return w.pid;
  return std::nullopt;
}

std::vector<pid_t> stackPidsAt(const std::vector<WinInfo>& windows, Point at,
                               const WindowSkip& skip) {
  std::vector<pid_t> pids;
  for (const WinInfo& w : windows) {
    // Passing over happens before the layer test below, so a skipped layer-0 window does not end
    // the walk. An empty `skip` skips nothing; calling it would throw.
    if (!isCountedAt(w, at) || w.owner == kWindowServerOwner || (skip && skip(w))) continue;
    pids.push_back(w.pid);
    // Tested after the push, so the layer-0 window is part of the result.
    if (w.layer == 0) break;
  }
  return pids;
}

std::optional<pid_t> soleStackOwner(const std::vector<WinInfo>& windows, Point at,
                                    const WindowSkip& skip) {
  std::optional<pid_t> seen;
  for (const WinInfo& w : windows) {
    // Skipping comes before the owner test, so a skipped window server window does not void the
    // answer.
    if (!isCountedAt(w, at) || (skip && skip(w))) continue;
    if (w.owner == kWindowServerOwner) return std::nullopt;
    if (seen && *seen != w.pid) return std::nullopt;
    seen = w.pid;
    if (w.layer == 0) break;
  }
  return seen;
}

std::optional<pid_t> stackFallbackPid(const std::vector<WinInfo>& windows, Point at,
                                      std::optional<pid_t> frontPid, const WindowSkip& skip) {
  if (!frontPid) return std::nullopt;
  const std::optional<pid_t> owner = soleStackOwner(windows, at, skip);
  // `frontPid` is set here, so an empty `owner` cannot equal it.
  return owner == frontPid ? owner : std::nullopt;
}

std::optional<pid_t> otherHelperWindowPid(const std::vector<WinInfo>& windows, Point at,
                                          const std::function<bool(const WinInfo&)>& isHelper) {
  for (const WinInfo& w : windows) {
    if (!isCountedAt(w, at)) continue;
    // Tested before the layer, so a helper's own layer-0 window is still found.
    if (isHelper(w)) return w.pid;
    if (w.layer == 0) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace pilotd
