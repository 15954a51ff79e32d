// Display, grant, OS and focus readers.
//
// The focused window's title comes from Accessibility when the helper is trusted; an
// empty answer falls back to the window server's name of the app's first normal
// window, which also covers apps whose windows expose no title element.
#include "pilotd/core/status_info.h"

#include <cmath>

#include "pilotd/core/ax_attr.h"

namespace pilotd {

using orv::json::Value;
namespace desktop = orv::desktop;

Value mainDisplayGeometry(const desktop::Desktop& d) {
  const desktop::DisplayId id = d.displays.mainDisplayId();
  const desktop::Rect bounds = d.displays.bounds(id);
  const auto mode = d.displays.modePixelSize(id);
  const std::int64_t widthPixels =
      mode ? mode->width : static_cast<std::int64_t>(bounds.size.width);
  const std::int64_t heightPixels =
      mode ? mode->height : static_cast<std::int64_t>(bounds.size.height);
  const double scale =
      bounds.size.width > 0 ? static_cast<double>(widthPixels) / bounds.size.width : 1.0;
  return Value{{"display_id", static_cast<std::int64_t>(id)},
               {"width_points", bounds.size.width},
               {"height_points", bounds.size.height},
               {"width_pixels", widthPixels},
               {"height_pixels", heightPixels},
               {"scale_factor", scale}};
}

Value grants(const desktop::Desktop& d, bool checkTCC) {
  if (!checkTCC)
    return Value{{"accessibility", false}, {"screen_recording", false}, {"checked", false}};
  return Value{{"accessibility", d.grants.accessibilityTrusted()},
               {"screen_recording", d.grants.screenCapturePreflight()},
               {"checked", true}};
}

std::string osVersion(const desktop::Desktop& d) {
  const desktop::OSVersion v = d.system.osVersion();
  return "macOS " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
         std::to_string(v.patch);
}

namespace {

// AXTitle of the app's AXFocusedWindow, "" when anything on the way is missing.
std::string axFocusedWindowTitle(const desktop::Desktop& d, const desktop::ProcessInstance& front) {
  desktop::AXElementRef app = applicationElement(d.accessibility, front);
  if (!app) return "";
  app->setMessagingTimeout(kAXMessagingTimeout);
  desktop::AXRead window = app->attribute("AXFocusedWindow");
  const desktop::AXElementRef* element =
      window.ok() ? window.value.get<desktop::AXElementRef>() : nullptr;
  if (!element || !*element) return "";
  (*element)->setMessagingTimeout(kAXMessagingTimeout);
  desktop::AXRead title = (*element)->attribute("AXTitle");
  const std::string* text = title.ok() ? title.value.get<std::string>() : nullptr;
  return text ? *text : "";
}

// The window server's name of the app's first on-screen window on layer 0.
std::string windowServerTitle(const desktop::Desktop& d, pid_t pid) {
  auto list = d.windows.copyWindowInfo(
      desktop::kWindowListOptionOnScreenOnly | desktop::kWindowListExcludeDesktopElements, 0);
  if (!list) return "";
  for (const auto& w : *list) {
    if (w.ownerPid == pid && w.layer == 0) return w.name.value_or("");
  }
  return "";
}

}  // namespace

Value focusedInfo(const desktop::Desktop& d, bool checkTCC) {
  Value info{{"app_name", ""}, {"bundle_id", ""}, {"pid", 0}, {"window_title", ""}};
  const auto front = d.workspace.frontmostApp();
  if (!front) return info;
  info["app_name"] = front->localizedName.value_or("");
  info["bundle_id"] = front->bundleId.value_or("");
  info["pid"] = static_cast<std::int64_t>(front->pid());
  if (!checkTCC) return info;
  std::string title =
      d.grants.accessibilityTrusted() ? axFocusedWindowTitle(d, front->instance) : "";
  if (title.empty()) title = windowServerTitle(d, front->pid());
  info["window_title"] = title;
  return info;
}

}  // namespace pilotd
