// The URL-policy checks ops make before acting on a browser window: the window to be
// touched, the frontmost app's focused window, the window under a point, and the
// address field before a Return key.
#include <optional>
#include <string>

#include "pilotd/capture/browser_page_reader.h"
#include "pilotd/capture/browser_windows.h"
#include "pilotd/capture/url_error.h"
#include "pilotd/capture/window_page.h"
#include "pilotd/core/ax_attr.h"

namespace pilotd {

namespace {

using orv::desktop::AXElementRef;
using orv::desktop::RunningApp;

std::string appName(const RunningApp& app) { return app.localizedName.value_or("browser"); }

// URL_UNREADABLE naming the app: its page cannot be told.
HelperError unreadable(const RunningApp& app) { return unreadablePageError(appName(app)); }

std::optional<std::string> stringValue(const AXElementRef& element, const ReadDeadline& deadline) {
  const std::optional<orv::desktop::AXValue> value = deadline.attribute(element, "AXValue");
  const std::string* text = value ? value->get<std::string>() : nullptr;
  if (text == nullptr) return std::nullopt;
  return *text;
}

}  // namespace

void BrowserPageReader::checkBrowserWindow(const RunningApp& app, const AXElementRef& window,
                                           const PagePolicy& policy) {
  checkWindow(app, window, policy, startReading());
}

void BrowserPageReader::checkWindow(const RunningApp& app, const AXElementRef& window,
                                    const PagePolicy& policy, const ReadDeadline& deadline) {
  if (!isBrowserLike(app, /*reprobe=*/false, deadline)) return;
  ensureBrowserAX(app, deadline);
  // The app judged browser-like is the one read: once it has quit, or its pid belongs to
  // another process, or the window is another process's, its page cannot be told.
  const AXElementRef application = applicationElement(desktop_.accessibility, app.instance);
  if (!application) throw unreadable(app);
  AXElementRef target = window;
  if (target && !belongsTo(target, app.instance)) throw unreadable(app);
  if (!target) {
    target = focusedWindowOf(application, deadline);
    if (!target) {
      // An app that answered that it shows no window has no page to judge; one whose
      // answer did not come in time might be showing any page.
      if (deadline.spent()) throw unreadable(app);
      return;
    }
  }
  const std::optional<PageURL> page = windowPage(target, deadline);
  refuseIf(urlError(policy.verdict(page), page, appName(app)));
}

void BrowserPageReader::checkBrowserFocused() {
  const std::optional<RunningApp> front = desktop_.workspace.frontmostApp();
  if (front) checkWindow(*front, nullptr, current_.get(), startReading());
}

void BrowserPageReader::checkBrowserAt(orv::desktop::Point point) {
  if (!desktop_.grants.accessibilityTrusted()) return;
  const ReadDeadline hitDeadline(desktop_.clock);
  if (const std::optional<AXHit> hit = hits_.axHitAt(point, hitDeadline)) {
    const ReadDeadline deadline = startReading();
    if (!isBrowserLike(hit->app, /*reprobe=*/false, deadline)) return;
    if (!hit->window) throw unreadable(hit->app);
    checkWindow(hit->app, hit->window, current_.get(), deadline);
    return;
  }
  // Nothing readable under the point: a browser there is never clicked blind, whether
  // it is the app the event would reach or only one of the windows stacked there.
  const std::optional<RunningApp> target = hits_.pointTargetApp(point, hitDeadline);
  if (target && isBrowserLike(*target, /*reprobe=*/false, startReading()))
    throw unreadable(*target);
  for (const RunningApp& app : hits_.windowStackAt(point))
    if (isBrowserLike(app, /*reprobe=*/false, startReading())) throw unreadable(app);
}

void BrowserPageReader::checkOmniboxBeforeReturn() {
  const ReadDeadline deadline = startReading();
  if (!desktop_.grants.accessibilityTrusted()) return;
  const std::optional<RunningApp> front = desktop_.workspace.frontmostApp();
  if (!front) return;
  const std::optional<orv::desktop::AXValue> focus =
      deadline.attribute(desktop_.accessibility.systemWideElement(), "AXFocusedUIElement");
  const AXElementRef* field = focus ? focus->get<AXElementRef>() : nullptr;
  if (field == nullptr || !*field) return;
  // The Return goes to the focused element, so its own process is the app judged: the
  // front app as a rule, another app only while that one holds the keyboard focus.
  std::optional<RunningApp> app = front;
  if (!belongsTo(*field, front->instance)) {
    app = desktop_.workspace.runningApp((*field)->pid());
    if (!app || !belongsTo(*field, app->instance)) return;  // its process has ended
  }
  if (!isBrowserLike(*app, /*reprobe=*/false, deadline)) return;
  if (!deadline.arm(**field) || !isAddressField(**field)) return;
  std::optional<std::string> value = stringValue(*field, deadline);
  if (!value) return;
  const PagePolicy policy = current_.get();
  const std::string name = appName(*app);
  refuseIf(omniboxRefusal(*value, name, policy, /*navigating=*/false));
  // Autocompletion may still change the text: read it again until it settles.
  for (int reread = 1; reread <= kOmniboxRereads; ++reread) {
    desktop_.clock.sleepFor(kOmniboxRereadPause);
    std::optional<std::string> again = stringValue(*field, deadline);
    if (!again) return;
    refuseIf(omniboxRefusal(*again, name, policy, /*navigating=*/false));
    if (reread >= kOmniboxSettledFrom && *again == *value) return;
    value = std::move(again);
  }
}

}  // namespace pilotd
