// The confinement's self-test members.
#include "pilotd/self_tests/confinement_members.h"

#include <string>

#include "pilotd/confinement/app_lookup.h"
#include "pilotd/confinement/system_overlay.h"
#include "pilotd/core/self_test_cases.h"
#include "pilotd/self_tests/member_row.h"

namespace pilotd {

using orv::json::Value;
namespace desktop = orv::desktop;
namespace st = selftest;

Value overlayVerdict(const Value& request) {
  const auto frame = st::rectOf(orv::json::find(request, "frame"));
  const auto display = st::rectOf(orv::json::find(request, "display")).value_or(desktop::Rect{});
  return {{"pass_through",
           isOverlayPassThrough(st::stringOr(request, "bundle_id", ""),
                                st::stringOr(request, "bundle_path",
                                             "/System/Library/CoreServices/X.app"),
                                frame, display)}};
}

Value overlayApps(const desktop::Desktop& d) {
  Value apps = Value::array();
  for (const desktop::RunningApp& app : d.workspace.runningApps()) {
    const std::string id = app.bundleId.value_or("");
    if (!overlayBundleIds().contains(id)) continue;
    apps.push_back({{id, isSystemOverlayApp(app, d.bundles)}});
  }
  return {{"overlay_apps", apps}};
}

Value foreignWindowId(const desktop::Desktop& d, const Value& request) {
  const auto app = findRunning(d, st::stringOr(request, "app", ""));
  const pid_t pid = app ? app->pid() : -1;
  const auto windows = d.windows.copyWindowInfo(
      desktop::kWindowListOptionOnScreenOnly | desktop::kWindowListExcludeDesktopElements, 0);
  for (const desktop::WindowInfo& w : windows.value_or(std::vector<desktop::WindowInfo>{})) {
    if (!w.layer || w.ownerPid == pid) continue;
    if (*w.layer == 0) return {{"window_id", w.number.value_or(0)}};
  }
  return {{"window_id", 0}};
}

void registerConfinementMembers(HelperContext& context) {
  const auto add = [&context](const char* name, ForegroundHandler run) {
    addMember(context, name, std::move(run));
  };
  const desktop::Desktop* d = &context.desktop;
  add("overlay_verdict", overlayVerdict);
  add("overlay_apps", [d](const Value&) { return overlayApps(*d); });
  add("foreign_window_id", [d](const Value& request) { return foreignWindowId(*d, request); });
}

}  // namespace pilotd
