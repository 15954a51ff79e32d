// The deny list, Hub recognition and the shared app lookups.
#include "pilotd/confinement/confinement_policy.h"

#include <algorithm>

namespace pilotd {

using orv::desktop::RunningApp;

// Built on the first call and kept for the life of the program, so callers may hold the reference.
// The set compares whole ids, so each release channel of an app needs its own entry.
const BundleIdSet& denyBundleIds() {
  static const BundleIdSet ids = {
      "com.apple.keychainaccess",
      "com.apple.systempreferences",
      "com.apple.Passwords",
      "com.apple.SecurityAgent",
      "com.apple.loginwindow",
      "com.apple.Terminal",
      "com.googlecode.iterm2",
      "com.apple.ScriptEditor2",
      "com.apple.Automator",
      "com.1password.1password",
      "com.agilebits.onepassword7",
      "com.github.Electron",
      "com.trelvik.skyvault",
      "com.trelvik.skyvault.insiders",
      "com.apple.shortcuts",
      "com.apple.ActivityMonitor",
      "com.apple.Spotlight",
      "com.apple.UserNotificationCenter",
      "com.apple.coreservices.uiagent",
      "com.apple.installer",
      "com.apple.dt.Xcode",
      "com.microsoft.VSCode",
      "com.microsoft.VSCodeInsiders",
      "com.todesktop.230313mzl4w4u92",
      "dev.warp.Warp-Stable",
      "com.quillam.ghostty",
      "com.apple.dock",
      "com.apple.systemuiserver",
      "com.apple.controlcenter",
      "com.apple.notificationcenterui",
      "com.apple.WindowManager",
      "net.tesmarbol.kitty",
      "org.alacritty",
  };
  return ids;
}

bool hubPathMatches(const std::vector<std::string>& hubPaths, std::string_view candidate) {
  // Each entry is a view, so stripping slashes shortens the view and leaves the recorded Hub paths
  // unchanged.
  for (std::string_view entry : hubPaths) {
    while (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
    // An entry of "/" has also been stripped to nothing by now. Left in, it would match every
    // absolute path, since each one starts with "" and has "/" at index 0.
    if (entry.empty()) continue;
    if (candidate == entry) return true;
    // The character after the prefix must be "/", which keeps "/Apps/Hub.app2" apart from
    // "/Apps/Hub.app". The size test comes first so that the index stays inside the candidate.
    if (candidate.size() > entry.size() && candidate.starts_with(entry) &&
        candidate[entry.size()] == '/')
      return true;
  }
  return false;
}

namespace {

bool isHubBundleId(const HubIdentity& hub, const std::optional<std::string>& bundleId) {
  return bundleId && !bundleId->empty() &&
         std::find(hub.bundleIds.begin(), hub.bundleIds.end(), *bundleId) != hub.bundleIds.end();
}

}  // namespace

bool ConfinementRules::isHub(const RunningApp& app) const {
  // Any one sign is enough. The pid comes first because it needs no path lookup.
  if (std::find(hub_.pids.begin(), hub_.pids.end(), app.pid()) != hub_.pids.end()) return true;
  for (const auto& path : {app.bundlePath, app.executablePath}) {
    if (!path) continue;
    // Symbolic links are resolved only when the path as given does not match.
    if (hubPathMatches(hub_.paths, *path) ||
        hubPathMatches(hub_.paths, desktop_.bundles.resolvingSymlinks(*path)))
      return true;
  }
  return isHubBundleId(hub_, app.bundleId);
}

bool ConfinementRules::isHubBundle(std::string_view bundlePath,
                                   const std::optional<std::string>& bundleId) const {
  return hubPathMatches(hub_.paths, desktop_.bundles.resolvingSymlinks(bundlePath)) ||
         isHubBundleId(hub_, bundleId);
}

bool ConfinementRules::isDenied(const RunningApp& app, bool keyboard) const {
  // Must come before the bundle id test: a Hub process without an id would otherwise be open to
  // pointer input.
  if (isHub(app)) return true;
  if (!app.bundleId || app.bundleId->empty()) return keyboard;
  return denyBundleIds().contains(*app.bundleId);
}

// Keeps no copy, so two calls may name different apps; hold the result where one check needs a
// single answer.
std::optional<RunningApp> ConfinementRules::frontmostApp() const {
  return desktop_.workspace.frontmostApp();
}

std::optional<RunningApp> ConfinementRules::runningApp(pid_t pid) const {
  return desktop_.workspace.runningApp(pid);
}

std::optional<RunningApp> ConfinementRules::axFocusedApp() const {
  if (!desktop_.grants.accessibilityTrusted()) return std::nullopt;
  const orv::desktop::AXElementRef systemWide = desktop_.accessibility.systemWideElement();
  if (!systemWide) return std::nullopt;
  const orv::desktop::AXRead focused = systemWide->attribute("AXFocusedApplication");
  const auto* element = focused.ok() ? focused.value.get<orv::desktop::AXElementRef>() : nullptr;
  // Two cases end here: no element in the value, and an element reference that is itself null.
  if (!element || !*element) return std::nullopt;
  const pid_t pid = (*element)->pid();
  if (pid <= 0) return std::nullopt;
  // Still none when the workspace knows no app for that pid.
  return runningApp(pid);
}

}  // namespace pilotd
