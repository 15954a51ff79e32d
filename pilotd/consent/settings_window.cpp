// The Settings window search and its pure core.
#include "pilotd/consent/settings_window.h"

#include <map>
#include <vector>

#include "pilotd/consent/perm_guide_rules.h"

namespace pilotd {

// Finds the Settings window in two stages. The search takes the on-screen list, keeps windows
// whose process has the Settings bundle id, and gives missing fields a default; this function then
// picks the largest one that qualifies. The choice needs no desktop, so it can be tested on plain
// data.
std::optional<orv::desktop::Rect> largestSettingsWindow(
    std::span<const PermGuideWin> wins, const std::set<std::int32_t>& settingsPids) {
  std::optional<orv::desktop::Rect> best;
  double bestArea = 0;
  for (const PermGuideWin& w : wins) {
    const orv::desktop::Size size = w.bounds.size;
    // The comparisons are negated so that an alpha or side that is not a number is rejected too.
    if (!settingsPids.contains(w.pid) || w.layer != 0 || !(w.alpha > 0.01) ||
        !(size.width >= kSettingsWindowMinSide) || !(size.height >= kSettingsWindowMinSide)) {
      continue;
    }
    const double area = size.width * size.height;
    // The strict comparison keeps the earlier window when areas are equal.
    if (!best || area > bestArea) {
      best = w.bounds;
      bestArea = area;
    }
  }
  return best;
}

std::optional<orv::desktop::Rect> currentSettingsWindow(const orv::desktop::WindowList& windows,
                                                        const orv::desktop::Workspace& workspace) {
  const auto list = windows.copyWindowInfo(
      orv::desktop::kWindowListOptionOnScreenOnly | orv::desktop::kWindowListExcludeDesktopElements,
      0);
  if (!list) return std::nullopt;
  std::map<pid_t, bool> isSettings;
  std::set<std::int32_t> settingsPids;
  std::vector<PermGuideWin> wins;
  for (const orv::desktop::WindowInfo& entry : *list) {
    if (!entry.ownerPid || !entry.bounds) continue;
    const pid_t pid = *entry.ownerPid;
    auto known = isSettings.find(pid);
    // A negative answer is remembered as well, so a process with many windows is looked up once.
    if (known == isSettings.end()) {
      const auto app = workspace.runningApp(pid);
      known = isSettings.emplace(pid, app && app->bundleId == kSystemSettingsBundleId).first;
    }
    if (!known->second) continue;
    settingsPids.insert(pid);
    // A missing layer becomes -1, which can never pass the layer 0 test.
    wins.push_back({.pid = pid,
                    .layer = entry.layer.value_or(-1),
                    .bounds = *entry.bounds,
                    .alpha = entry.alpha.value_or(1.0)});
  }
  return largestSettingsWindow(wins, settingsPids);
}

}  // namespace pilotd
