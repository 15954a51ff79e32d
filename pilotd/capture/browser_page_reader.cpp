// Recognising browsers and browser-like apps, and switching their Accessibility on.
#include "pilotd/capture/browser_page_reader.h"

#include <optional>
#include <vector>

#include "pilotd/capture/browser_bundle_ids.h"
#include "pilotd/capture/browser_windows.h"
#include "pilotd/core/ax_attr.h"
#include "pilotd/core/helper_pid.h"

namespace pilotd {

using orv::desktop::AXElementRef;
using orv::desktop::ProcessInstance;
using orv::desktop::RunningApp;

BrowserPageReader::BrowserPageReader(const orv::desktop::Desktop& desktop,
                                     const CurrentURLPolicy& current)
    : desktop_(desktop), current_(current), hits_(desktop) {}

ReadDeadline BrowserPageReader::startReading() const {
  return ReadDeadline(desktop_.clock, kBrowserCheckReadTime);
}

// The qualified name reaches the free function; unqualified, the call would find this member again
// and never end.
bool BrowserPageReader::isBrowserBundleId(std::string_view bundleId) const {
  return pilotd::isBrowserBundleId(bundleId);
}

bool BrowserPageReader::isBrowserLike(const RunningApp& app, bool reprobe) {
  return isBrowserLike(app, reprobe, startReading());
}

bool BrowserPageReader::isBrowserLike(const RunningApp& app, bool reprobe,
                                      const ReadDeadline& deadline) {
  // A browser known by its bundle id is answered here, so the result is true even without the
  // Accessibility grant.
  if (isBrowser(app)) return true;
  if (!desktop_.grants.accessibilityTrusted() ||
      app.activationPolicy != orv::desktop::ActivationPolicy::regular || app.pid() == kHelperPid())
    return false;
  {
    orv::MutexLock hold(stateLock_);
    if (webAreas_.knownWeb(app.instance)) return true;
  }
  // From here on only this process instance is read; one that has ended is no page.
  const std::optional<RunningApp> now = desktop_.workspace.runningApp(app.pid());
  const AXElementRef application = applicationElement(desktop_.accessibility, app.instance);
  if (!now || now->instance != app.instance || !application) return false;
  // The look is stored with the answer: when the app comes to the front or another window gets the
  // focus, a negative answer no longer holds, even within its 30 s. Reading the focused window can
  // wait on the app, so it is done before the lock is taken.
  const AppLook look{now->active, focusedWindowOf(application, deadline)};
  {
    orv::MutexLock hold(stateLock_);
    if (const std::optional<bool> known =
            webAreas_.answer(app.instance, look, reprobe, desktop_.clock.now()))
      return *known;
  }
  const bool isWeb = probe(application, look, reprobe, deadline);
  // A probe the deadline cut short has not looked everywhere: it is not remembered.
  if (deadline.spent() && !isWeb) return false;
  // Called before the lock below because it takes stateLock_ itself.
  forgetEnded(app.instance);
  orv::MutexLock hold(stateLock_);
  webAreas_.store(app.instance, {isWeb, desktop_.clock.now(), look});
  return isWeb;
}

bool BrowserPageReader::probe(const AXElementRef& application, const AppLook& look, bool reprobe,
                              const ReadDeadline& deadline) const {
  if (look.focused && hasHttpWebArea(look.focused, deadline)) return true;
  if (!reprobe) return false;
  const std::vector<AXElementRef> windows = appWindows(application, deadline);
  // i counts the focused window too, although it is skipped: with it listed first, windows 2 to 8
  // are searched and a page in the ninth is not found.
  for (std::size_t i = 0; i < windows.size() && i < kReprobeWindows; ++i) {
    if (orv::desktop::AXElementRefEqual{}(windows[i], look.focused)) continue;
    if (hasHttpWebArea(windows[i], deadline)) return true;
  }
  return false;
}

void BrowserPageReader::ensureBrowserAX(const RunningApp& app) {
  ensureBrowserAX(app, startReading());
}

void BrowserPageReader::ensureBrowserAX(const RunningApp& app, const ReadDeadline& deadline) {
  if (app.bundleId.value_or("").starts_with("com.apple.Safari")) return;
  {
    orv::MutexLock hold(stateLock_);
    // The instance is entered before the switch is set, so of two callers at once only one sets it
    // and sleeps; the other returns without waiting.
    if (!manualAXOn_.insert(app.instance).second) return;
  }
  forgetEnded(app.instance);
  const AXElementRef application = applicationElement(desktop_.accessibility, app.instance);
  if (!application) return;  // it quit: nothing to switch on, and no other process is touched
  if (deadline.arm(*application)) {
    // The result does not matter: apps that have no such switch answer an error.
    application->setAttribute("AXManualAccessibility", orv::desktop::AXValue{true});
  }
  desktop_.clock.sleepFor(kManualAXSettle);
}

// A pid alone proves nothing, as it may have passed to a new process; the whole instance has to
// match.
bool BrowserPageReader::running(const ProcessInstance& instance) const {
  const std::optional<RunningApp> app = desktop_.workspace.runningApp(instance.pid);
  return app && app->instance == instance && !app->terminated;
}

// Works in three steps so that the lock is not held while the workspace is asked: copy the
// instances, pick out the ended ones, then drop those. Instances added in between are not in the
// copy and so stay.
void BrowserPageReader::forgetEnded(const ProcessInstance& current) {
  std::vector<ProcessInstance> kept;
  {
    orv::MutexLock hold(stateLock_);
    kept = webAreas_.instances();
    kept.insert(kept.end(), manualAXOn_.begin(), manualAXOn_.end());
  }
  std::vector<ProcessInstance> ended;
  for (const ProcessInstance& instance : kept) {
    // The instance in hand is kept without asking, so the entry ensureBrowserAX has just made for
    // it is not dropped here.
    if (instance != current && !running(instance)) ended.push_back(instance);
  }
  if (ended.empty()) return;
  orv::MutexLock hold(stateLock_);
  webAreas_.forget(ended);
  for (const ProcessInstance& instance : ended) manualAXOn_.erase(instance);
}

}  // namespace pilotd
