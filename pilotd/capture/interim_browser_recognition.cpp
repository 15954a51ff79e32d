// The interim browser recognition: bundle ids, the manual Accessibility switch and the
// web area's address.
#include "pilotd/capture/interim_browser_recognition.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "pilotd/capture/url_error.h"
#include "pilotd/core/ax_attr.h"
#include "pilotd/core/status_info.h"

namespace pilotd {

namespace {

using orv::desktop::AXElementRef;
using orv::desktop::AXValue;

// Decides whether an app is a browser from its bundle id alone, then judges the page its window
// shows and throws when the policy refuses it. The focused and at-a-point checks both go the same
// way: find the app, switch on its Accessibility tree, take its focused window and pass it to
// checkBrowserWindow. That reads the first usable web area address, parses it and turns the
// policy's verdict into an error. The tree must be switched on before the window is read. The set
// of apps already switched on is the only state that changes, and a mutex guards it.
constexpr std::array<std::string_view, 15> kBrowserBundleIds = {
    "com.apple.Safari",
    "com.apple.SafariTechnologyPreview",
    "com.trelvik.Velora",
    "com.trelvik.Velora.beta",
    "com.trelvik.Velora.dev",
    "com.trelvik.Velora.canary",
    "com.trelvik.velora.for.testing",
    "org.ostrana.Ostrana",
    "com.microsoft.edgemac",
    "com.brave.Browser",
    "company.thebrowser.Browser",
    "com.vivaldi.Vivaldi",
    "com.operasoftware.Opera",
    "org.mozilla.firefox",
    "org.mozilla.firefoxdeveloperedition"};
// Prefixes also accept ids missing from the exact list: "com.brave.Browser.beta" matches here.
// Matching is case-sensitive, so "com.trelvik.velora.for.testing" needs its exact entry above, as
// its small "v" misses the "com.trelvik.Velora" prefix.
constexpr std::array<std::string_view, 5> kBrowserBundlePrefixes = {
    "com.trelvik.Velora", "com.microsoft.edgemac", "org.mozilla.firefox", "com.brave.Browser",
    "com.operasoftware.Opera"};
// Elements a page read looks at, breadth first.
constexpr std::size_t kPageSearchLimit = 600;
// How long an app takes to build its tree once manual Accessibility is on.
constexpr std::chrono::milliseconds kManualAXSettle{200};

// Sets the messaging timeout before each read, so a hanging app holds up a check for a limited
// time per attribute. A failed read looks the same to callers as an absent attribute.
std::optional<AXValue> attr(const AXElementRef& el, std::string_view name) {
  el->setMessagingTimeout(kAXMessagingTimeout);
  orv::desktop::AXRead read = el->attribute(name);
  if (!read.ok()) return std::nullopt;
  return std::move(read.value);
}

// The address of the first web area (with a usable AXURL) of the window's tree.
std::optional<std::string> webAreaURL(const AXElementRef& window) {
  std::vector<AXElementRef> queue = {window};
  for (std::size_t i = 0; i < queue.size() && i < kPageSearchLimit; ++i) {
    // A copy, not a reference: the push_back below may reallocate the queue while this element is
    // still in use.
    const AXElementRef el = queue[i];
    const std::optional<AXValue> role = attr(el, "AXRole");
    if (role && role->get<std::string>() && *role->get<std::string>() == "AXWebArea") {
      if (const std::optional<AXValue> url = attr(el, "AXURL")) {
        if (const auto* u = url->get<orv::desktop::Url>()) return u->text;
        if (const auto* s = url->get<std::string>()) return *s;
      }
    }
    // Also reached for a web area whose AXURL is missing or of another type, so the search goes on
    // below it and through the rest of the queue.
    if (const std::optional<AXValue> kids = attr(el, "AXChildren")) {
      if (const auto* list = kids->get<AXValue::Array>()) {
        for (const AXValue& k : *list)
          if (const auto* child = k.get<AXElementRef>(); child && *child) queue.push_back(*child);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

bool InterimBrowserRecognition::isBrowserBundleId(std::string_view id) const {
  if (std::find(kBrowserBundleIds.begin(), kBrowserBundleIds.end(), id) != kBrowserBundleIds.end())
    return true;
  return std::any_of(kBrowserBundlePrefixes.begin(), kBrowserBundlePrefixes.end(),
                     [&](std::string_view prefix) { return id.starts_with(prefix); });
}

bool InterimBrowserRecognition::isBrowserLike(const orv::desktop::RunningApp& app,
                                              bool /*reprobe*/) {
  return isBrowser(app);
}

void InterimBrowserRecognition::ensureBrowserAX(const orv::desktop::RunningApp& app) {
  if (app.bundleId && app.bundleId->starts_with("com.apple.Safari")) return;
  {
    std::lock_guard hold(manualAXLock_);
    // The serial is recorded before the switch is set, so a second call for the same process
    // instance returns at once. The inner block ends the lock here, which keeps the message to the
    // app and the wait below outside it.
    if (!manualAXOn_.insert(app.instance.serial).second) return;
  }
  if (const auto element = applicationElement(desktop_.accessibility, app.instance)) {
    element->setMessagingTimeout(kAXMessagingTimeout);
    element->setAttribute("AXManualAccessibility",
                          orv::desktop::AXValue{true});  // the result does not matter
  }
  // Runs even when no application element was found; the cost is paid once per process instance.
  desktop_.clock.sleepFor(kManualAXSettle);
}

AXElementRef InterimBrowserRecognition::focusedWindowOf(const orv::desktop::RunningApp& app) const {
  const AXElementRef application = applicationElement(desktop_.accessibility, app.instance);
  if (!application) return nullptr;
  const std::optional<AXValue> window = attr(application, "AXFocusedWindow");
  const AXElementRef* element = window ? window->get<AXElementRef>() : nullptr;
  return element ? *element : nullptr;
}

void InterimBrowserRecognition::checkBrowserFocused() {
  const std::optional<orv::desktop::RunningApp> front = desktop_.workspace.frontmostApp();
  if (!front || !isBrowserLike(*front, /*reprobe=*/false)) return;
  ensureBrowserAX(*front);
  if (const AXElementRef window = focusedWindowOf(*front))
    checkBrowserWindow(*front, window, current_.get());
}

void InterimBrowserRecognition::checkBrowserAt(orv::desktop::Point point) {
  const auto windows = desktop_.windows.copyWindowInfo(
      orv::desktop::kWindowListOptionOnScreenOnly | orv::desktop::kWindowListExcludeDesktopElements,
      0);
  // Without a window list there is nothing to judge, and the check passes.
  if (!windows) return;
  for (const orv::desktop::WindowInfo& w : *windows) {
    // Skips windows that cannot be what the user sees at the point: no bounds, not under it,
    // almost fully transparent (alpha up to 0.01) or without an owner. A missing alpha counts as
    // opaque.
    if (!w.bounds || !w.bounds->contains(point) || w.alpha.value_or(1.0) <= 0.01 || !w.ownerPid)
      continue;
    const std::optional<orv::desktop::RunningApp> app = desktop_.workspace.runningApp(*w.ownerPid);
    // The first window left after the skips decides. When it belongs to another kind of app the
    // check ends, and a browser further back is not looked at.
    if (!app || !isBrowserLike(*app, /*reprobe=*/false)) return;
    ensureBrowserAX(*app);
    const AXElementRef window = focusedWindowOf(*app);
    if (!window) {
      // A browser lies under the point but offers no window to read, so it is refused as
      // unreadable instead of being let through.
      throw *urlError(PageVerdict::unreadable, std::nullopt,
                      app->localizedName.value_or("browser"));
    }
    checkBrowserWindow(*app, window, current_.get());
    return;
  }
}

void InterimBrowserRecognition::checkBrowserWindow(const orv::desktop::RunningApp& app,
                                                   const AXElementRef& window,
                                                   const PagePolicy& policy) {
  if (!isBrowserLike(app, /*reprobe=*/false) || !window) return;
  std::optional<PageURL> page;
  // An empty address counts as none: `page` stays unset, and the policy gives its verdict on a
  // page that could not be read.
  if (std::optional<std::string> raw = webAreaURL(window); raw && !raw->empty())
    page = parsePage(std::move(*raw), true);
  const std::string appName = app.localizedName.value_or("browser");
  if (std::optional<HelperError> error = urlError(policy.verdict(page), page, appName))
    throw *error;
}

}  // namespace pilotd
