// The window of a preview.
#include "pilotd/preview/preview_window.h"

#include <limits>
#include <string>

#include "pilotd/core/ax_attr.h"
#include "pilotd/core/helper_error.h"
#include "pilotd/core/window_helpers.h"

namespace pilotd {

using orv::desktop::AXElementRef;
using orv::desktop::AXValue;
using orv::desktop::WindowId;

namespace {

// Picks the window that a preview shows and turns each way of having none into an error.
// previewWindowChecked sorts the requested id first: 0 lets previewWindow search the app's
// Accessibility windows, an id out of range throws, and any other id has its owner looked up in
// the window list before previewWindow fetches its element. Ids stay 64-bit until they have been
// compared with this limit, because narrowing first could turn a number that is too large into a
// valid id: 2^32 + 7 would become 7.
constexpr std::int64_t kMaxWindowId = std::numeric_limits<WindowId>::max();

// The timeout is set before the query so that it applies to it. A missing value, or one that is
// not a boolean, counts as not minimized.
bool readMinimized(const AXElementRef& window) {
  window->setMessagingTimeout(kWindowElementTimeout);
  const std::optional<AXValue> value = axAttr(*window, "AXMinimized");
  const bool* minimized = value ? value->get<bool>() : nullptr;
  return minimized != nullptr && *minimized;
}

// Null for a missing value, another type, a null element or an element that is not a window, so
// callers need one test only.
AXElementRef windowElement(const std::optional<AXValue>& value) {
  const AXElementRef* el = value ? value->get<AXElementRef>() : nullptr;
  return el && *el && isAXWindow(*el) ? *el : nullptr;
}

}  // namespace

std::optional<PreviewWindowChoice> previewWindow(const orv::desktop::Desktop& desktop,
                                                 const orv::desktop::RunningApp& app,
                                                 std::int64_t id) {
  // A named window never falls through to the search below, so a wrong id is not answered with
  // some other window of the app. It is returned even when minimized, and then keeps its id.
  if (id >= 1) {
    if (id > kMaxWindowId) return std::nullopt;
    AXElementRef window = appWindow(desktop, app, id);
    if (!window) return std::nullopt;
    const bool minimized = readMinimized(window);
    return PreviewWindowChoice{window, static_cast<WindowId>(id), minimized};
  }
  const AXElementRef application = applicationElement(desktop.accessibility, app.instance);
  if (!application) return std::nullopt;
  application->setMessagingTimeout(kWindowElementTimeout);
  // The order is the preference: main window, focused window, then the app's list. A window may
  // appear twice; that costs a repeated query but does not change the choice.
  std::vector<AXElementRef> candidates;
  for (const char* name : {"AXMainWindow", "AXFocusedWindow"})
    if (AXElementRef w = windowElement(axAttr(*application, name))) candidates.push_back(w);
  const std::optional<AXValue> list = axAttr(*application, "AXWindows");
  if (const auto* items = list ? list->get<AXValue::Array>() : nullptr) {
    for (const AXValue& item : *items)
      if (AXElementRef w = windowElement(item)) candidates.push_back(w);
  }
  AXElementRef firstMinimized;
  for (const AXElementRef& candidate : candidates) {
    // A minimized window is only remembered, so a later candidate that is not minimized still
    // beats it.
    if (readMinimized(candidate)) {
      if (!firstMinimized) firstMinimized = candidate;
      continue;
    }
    // A window without a window-server id is passed over and does not become the fallback.
    const WindowId windowId = cgWindowID(desktop, candidate, app.pid());
    if (windowId > 0) return PreviewWindowChoice{candidate, windowId, false};
  }
  if (firstMinimized) return PreviewWindowChoice{firstMinimized, 0, true};
  return std::nullopt;
}

PreviewWindowChoice previewWindowChecked(const orv::desktop::Desktop& desktop,
                                         const orv::desktop::RunningApp& app,
                                         const RequestedWindowId& requested) {
  const std::string name = app.localizedName.value_or("the app");
  const std::int64_t id = requested.id;
  if (id == 0) {
    auto choice = previewWindow(desktop, app, 0);
    if (!choice) throw HelperError::failed(name + " has no window to preview");
    return *choice;
  }
  // The window server's ids run from 1 to 2^32 - 1; any other number names no window.
  if (id < 0 || id > kMaxWindowId)
    throw HelperError::failed(name + " has no window " + requested.text);
  // Runs before previewWindow, whose empty result cannot tell another app's window from no window.
  // An id that is not listed is no error yet; the call below decides.
  const auto place = windowPlace(desktop.windows, id);
  if (place && place->pid != app.pid()) {
    HelperError mismatch(ErrorCode::actionFailed, "ACTION_FAILED: window_app_mismatch: window " +
                                              std::to_string(id) + " is not a window of " + name);
    mismatch.bundleId = app.bundleId.value_or("");
    throw mismatch;
  }
  auto choice = previewWindow(desktop, app, id);
  if (!choice) throw HelperError::failed(name + " has no window " + requested.text);
  return *choice;
}

std::optional<WindowPlace> windowPlace(const orv::desktop::WindowList& windows,
                                       std::int64_t windowId) {
  // Checked before the cast, which would otherwise wrap large or negative numbers.
  if (windowId <= 0 || windowId > kMaxWindowId) return std::nullopt;
  const auto id = static_cast<WindowId>(windowId);
  auto list = windows.copyWindowInfo(orv::desktop::kWindowListOptionIncludingWindow, id);
  if (!list || list->empty()) return std::nullopt;
  const auto& first = list->front();
  // The first entry must carry the id that was asked for, so another window never supplies the
  // owner. An entry without an owner gives no place, as there would be no pid to compare.
  if (first.number != id || !first.ownerPid) return std::nullopt;
  return WindowPlace{*first.ownerPid, first.bounds};
}

}  // namespace pilotd
