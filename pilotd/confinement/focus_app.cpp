// focus_app: resolve, refuse, open, activate, wait for the front, place the window.
//
// The open's completion runs on a thread of the platform's choosing and meets the
// waiting op only through a shared OneShot: once the op stops waiting the one-shot is
// abandoned, and a late completion then does not pull the app to the front.
#include "pilotd/confinement/focus_app.h"

#include <algorithm>
#include <cstdio>

#include "base/dispatch/one_shot.h"
#include "base/log/log.h"
#include "pilotd/confinement/app_lookup.h"
#include "pilotd/confinement/background_target.h"
#include "pilotd/confinement/confinement_errors.h"
#include "pilotd/confinement/log_text.h"
#include "pilotd/confinement/off_display.h"
#include "pilotd/core/abort_checks.h"
#include "pilotd/core/display_info.h"
#include "pilotd/core/status_info.h"

namespace pilotd {

namespace desktop = orv::desktop;
using desktop::RunningApp;
using orv::json::Value;

namespace {

constexpr int kWindowTries = 10;
constexpr std::chrono::milliseconds kWindowTryInterval{100};
constexpr std::chrono::milliseconds kMoveSettle{150};
// The farthest a moved window lands from the visible area's top-left corner.
constexpr double kPlacementInset = 40;

// What the open's completion hands back to the waiting op.
struct LaunchReply {
  std::optional<std::string> err;
  std::optional<desktop::RunningApp> app;  ///< what the open handed back
  bool denied = false;                     ///< that app is denied or the Hub
};

std::string describe(const desktop::Rect& r) {
  char text[128];
  std::snprintf(text, sizeof text, "(%g, %g, %g, %g)", r.origin.x, r.origin.y, r.size.width,
                r.size.height);
  return text;
}

}  // namespace

void bringFocusedWindowOnMain(const ConfinementRules& rules, const AbortState& abortState,
                              const RunningApp& app, std::string_view name) {
  const desktop::Desktop& d = rules.desktop();
  checkAbort(abortState);
  const auto front = rules.frontmostApp();
  if (!front || front->instance != app.instance || rules.isDenied(app, /*keyboard=*/false)) return;

  if (const auto systemWide = d.accessibility.systemWideElement()) {
    systemWide->setMessagingTimeout(kAXMessagingTimeout);
    const desktop::AXRead focused = systemWide->attribute("AXFocusedApplication");
    const auto* element = focused.ok() ? focused.value.get<desktop::AXElementRef>() : nullptr;
    if (element && *element && (*element)->pid() > 0 && (*element)->pid() != app.pid()) return;
  }

  std::optional<FocusedWindow> window;
  for (int attempt = 0; attempt < kWindowTries && !window; ++attempt) {
    if (attempt > 0) d.clock.sleepFor(kWindowTryInterval);
    window = focusedWindow(d, app.instance);
  }
  if (!window || onMainDisplay(d.displays, window->frame)) return;

  const desktop::Rect old = window->frame;
  const desktop::Rect visible = mainVisibleAX(d.displays);
  const desktop::Size size{std::min(visible.size.width, old.size.width),
                           std::min(visible.size.height, old.size.height)};
  const desktop::Point origin{
      visible.minX() + std::clamp(visible.size.width - size.width, 0.0, kPlacementInset),
      visible.minY() + std::clamp(visible.size.height - size.height, 0.0, kPlacementInset)};
  checkAbort(abortState);
  window->window->setAttribute("AXPosition", desktop::AXValue{origin});
  if (size != old.size) window->window->setAttribute("AXSize", desktop::AXValue{size});
  d.clock.sleepFor(kMoveSettle);
  if (const auto now = axFrame(*window->window); now && onMainDisplay(d.displays, *now)) {
    orv::log::line("[helper] ", "moved the " + escapeForLog(name) + " window from " +
                                    describe(old) + " onto the main display");
    return;
  }
  throw HelperError(ErrorCode::windowOffDisplay, offDisplayText(name));
}

Value doFocusApp(const ConfinementRules& rules, const std::shared_ptr<const AbortState>& abortState,
                 const std::shared_ptr<ActivationTripwire>& tripwire, const AppRequest& request) {
  const desktop::Desktop& d = rules.desktop();
  checkAbort(*abortState);
  const std::string name = request.app.value_or("");
  if (name.empty()) throw HelperError::failed("missing app");

  // Resolve as background targets do: a running app first, also when the name finds an
  // installed bundle (a copy, a link) of an app that runs; else an installed bundle.
  const std::optional<RunningApp> running = findRunningTarget(d, name);
  std::optional<std::string> bundleId;
  std::string displayName;
  std::optional<std::string> url;
  if (running) {
    bundleId = running->bundleId;
    displayName = running->localizedName.value_or(name);
    url = running->bundlePath;
  } else {
    url = findAppURL(d, name);
    if (url) {
      bundleId = d.bundles.bundleIdentifier(*url);
      displayName = bundleFileStem(*url);
    }
  }
  if (!url) throw HelperError::failed("app not found: " + name);

  // Refuse the deny list and the Hub; an app that is not running is judged by its
  // bundle id and, as bind_app does, by its install path and the Hub's bundle id.
  if (running && rules.isDenied(*running, /*keyboard=*/false)) throw deniedError(*running);
  if (bundleId && denyBundleIds().contains(*bundleId)) throw deniedError(displayName, *bundleId);
  if (!running && rules.isHubBundle(*url, bundleId))
    throw deniedError(displayName, bundleId && !bundleId->empty() ? *bundleId : "no bundle id");

  // Open without activating; the completion activates, unless the agent was aborted or
  // the open handed back an app the agent may not touch (judged as a running app is).
  const auto reply = orv::dispatch::OneShot<LaunchReply>::make();
  const std::string tag = abortState->currentFgTag();
  d.bundles.openApplication(*url, desktop::OpenConfiguration{.activates = false},
                            [reply, rules, abortState, tripwire, tag, &workspace = d.workspace](
                                std::optional<RunningApp> app, std::optional<std::string> error) {
                              const bool denied = app && rules.isDenied(*app, /*keyboard=*/false);
                              const bool mayActivate = !reply->abandoned() &&
                                                       !abortState->isAborted() &&
                                                       !abortState->isActorAborted(tag) && !denied;
                              if (app && mayActivate) {
                                tripwire->noteHelperActivation(*app);
                                workspace.activate(app->instance, desktop::kActivateNone);
                              }
                              reply->set({std::move(error), std::move(app), denied});
                            });

  const std::optional<LaunchReply> opened =
      reply->waitWith([&](auto& lock, auto& cv, const auto& ready) {
        return d.clock.waitFor(lock, cv, kFocusLaunchTimeout, ready);
      });
  if (!opened) throw HelperError::failed("focus_app timed out");
  const std::optional<RunningApp>& launched = opened->app;
  checkAbort(*abortState);
  if (opened->err) throw HelperError::failed("focus_app failed: " + *opened->err);
  if (opened->denied) throw deniedError(*launched);

  auto isTarget = [&](const RunningApp& app) {
    if (launched) return app.instance == launched->instance;
    return bundleId && !bundleId->empty() && app.bundleId == *bundleId;
  };
  bool atFront = false;
  for (int attempt = 0; attempt < kFocusFrontTries && !atFront; ++attempt) {
    const auto front = rules.frontmostApp();
    atFront = front && isTarget(*front);
    if (!atFront) {
      checkAbort(*abortState);
      d.clock.sleepFor(kFocusFrontInterval);
    }
  }
  if (!atFront) throw HelperError::failed(displayName + " did not become frontmost within 3s");

  if (const auto front = rules.frontmostApp(); front && isTarget(*front))
    bringFocusedWindowOnMain(rules, *abortState, *front, displayName);

  return Value{{"focused", focusedInfo(d, /*checkTCC=*/true)},
               {"resolved_bundle_id", bundleId.value_or("")}};
}

}  // namespace pilotd
