// bind_app and its background launch.
#include "pilotd/confinement/bind_app.h"

#include "base/dispatch/one_shot.h"
#include "pilotd/confinement/app_lookup.h"
#include "pilotd/confinement/background_target.h"
#include "pilotd/confinement/confinement_errors.h"
#include "pilotd/core/ax_attr.h"
#include "pilotd/core/status_info.h"

namespace pilotd {

namespace desktop = orv::desktop;
using desktop::RunningApp;
using orv::json::Value;

namespace {

// Pause between looks for a window. With a 5 s wait that is at most about 50 pauses; an app whose
// window opens 300 ms after its start is found after about three.
constexpr std::chrono::milliseconds kWindowPoll{100};

// What the open's completion hands back.
struct LaunchOutcome {
  // Both fields can be empty, which `launchInBackground` reports as "did not launch".
  std::optional<RunningApp> app;
  std::optional<std::string> error;
};

bool hasWindow(const desktop::AXElement& app) {
  // A missing attribute, a value that is not an array and an empty array all count as no window.
  const auto windows = axAttr(app, "AXWindows");
  const auto* list = windows ? windows->get<desktop::AXValue::Array>() : nullptr;
  return list && !list->empty();
}

}  // namespace

RunningApp launchInBackground(const ConfinementRules& rules,
                              const std::shared_ptr<ActivationTripwire>& tripwire,
                              const std::shared_ptr<FocusGuard>& focusGuard,
                              const std::string& bundlePath, const std::string& name,
                              const std::string& tag) {
  const desktop::Desktop& d = rules.desktop();
  // Read before the open, because the launched app may have come to the front by the time the
  // completion runs.
  const std::optional<RunningApp> fallbackPrevious = rules.frontmostApp();
  const desktop::Clock::TimePoint start = d.clock.now();
  // The completion holds its own reference to this, so an open that completes after the time-out
  // still writes to a live object.
  const auto outcome = orv::dispatch::OneShot<LaunchOutcome>::make();
  // The completion can outlive this call, so it captures copies and shared pointers. The exception
  // is the workspace, taken by reference, which must stay alive until the open completes.
  d.bundles.openApplication(
      bundlePath, desktop::OpenConfiguration{.activates = false, .addsToRecentItems = false},
      [outcome, tripwire, focusGuard, tag, fallbackPrevious, start, &workspace = d.workspace](
          std::optional<RunningApp> app, std::optional<std::string> error) {
        // The target is noted and the guard started before the outcome is set, so both are in
        // place when the waiting caller gets the app.
        if (app) {
          tripwire->noteTarget(*app, tag);
          std::optional<RunningApp> previous = workspace.frontmostApp();
          // The launched app cannot be its own predecessor. If Chat is already in front when this
          // runs, the app read before the open, say Notes, is passed instead.
          if (!previous || previous->pid() == app->pid()) previous = fallbackPrevious;
          focusGuard->guardLaunchFocus(*app, previous, start);
        }
        // Comes last because it moves `app` away and releases the waiter.
        outcome->set({std::move(app), std::move(error)});
      });

  const std::optional<LaunchOutcome> launched =
      outcome->waitWith([&](auto& lock, auto& cv, const auto& ready) {
        // The wait runs on the desktop's clock, so a simulated clock can drive the time-out.
        return d.clock.waitFor(lock, cv, kBindLaunchTimeout, ready);
      });
  if (!launched) throw HelperError::failed("bind_app: " + name + " did not launch within 15s");
  // An error wins even if an app was handed back with it.
  if (launched->error)
    throw HelperError::failed("bind_app: " + name + " failed to launch: " + *launched->error);
  if (launched->app) return *launched->app;
  throw HelperError::failed("bind_app: " + name + " did not launch");
}

Value doBindApp(const ConfinementRules& rules, const HelperContext& helper,
                const AppRequest& request, const OpContext& context) {
  const desktop::Desktop& d = rules.desktop();
  // Comes before the name is read, so an abort or a missing grant is reported even for a request
  // without an app.
  context.requireAccessibility(*helper.abortState, d.grants);
  const std::string name = request.app.value_or("");
  if (name.empty()) throw HelperError::failed("missing app");

  const std::optional<RunningApp> running = findRunningTarget(d, name);
  std::optional<std::string> bundleId;
  std::string displayName = name;
  std::optional<std::string> url;
  if (running) {
    bundleId = running->bundleId;
    displayName = running->localizedName.value_or(name);
    url = running->bundlePath;
  } else if ((url = findAppURL(d, name))) {
    bundleId = d.bundles.bundleIdentifier(*url);
    displayName = bundleFileStem(*url);
  }
  // A running app may have no bundle path. Its executable path stands in, then the path found by
  // name, so the checks below have a location to test.
  if (!url && running) {
    std::optional<std::string> candidate = running->executablePath;
    if (!candidate) candidate = findAppURL(d, name);
    if (candidate) {
      url = candidate;
      if (!bundleId) bundleId = d.bundles.bundleIdentifier(*candidate);
    }
  }
  if (!url) throw HelperError::failed("app not found: " + name);
  // The deny list is keyed by bundle id, so an app without one cannot be checked against it and is
  // refused as denied.
  if (!bundleId || bundleId->empty()) throw deniedError(displayName, "no bundle id");

  // Refused before anything is launched: the deny list and the Hub's install paths and
  // bundle id.
  if (denyBundleIds().contains(*bundleId) || rules.isHubBundle(*url, bundleId))
    throw deniedError(displayName, *bundleId);

  RunningApp app;
  bool launched = false;
  if (running) {
    if (rules.isDenied(*running, /*keyboard=*/true)) throw deniedError(*running);
    app = *running;
  } else {
    // Last abort check before the open; the launch wait itself does not look at the abort state.
    context.checkAbort(*helper.abortState);
    app = launchInBackground(rules, helper.tripwire, helper.focusGuard, *url, displayName,
                             context.tag());
    launched = true;
    // The checks above saw only a path and a bundle id; this one sees the process that actually
    // started.
    if (rules.isDenied(app, /*keyboard=*/true)) throw deniedError(app);
  }
  // Needed for an app that was already running. For a launched one it repeats the note made by the
  // completion.
  helper.tripwire->noteTarget(app, context.tag());
  enableAppAX(d, *helper.browsers, app);

  // An app that was running gets one look; a launched one up to 5 s to open a window.
  bool window = false;
  const desktop::AXElementRef element = applicationElement(d.accessibility, app.instance);
  // Without an element there is nothing to poll, and the op succeeds with "has_window" false.
  if (element) {
    element->setMessagingTimeout(kAXMessagingTimeout);
    // For a running app the deadline is the present moment, so the loop looks once and stops at
    // the deadline check before any sleep.
    const desktop::Clock::TimePoint deadline =
        d.clock.now() +
        (launched ? desktop::Clock::Duration(kBindWindowWait) : desktop::Clock::Duration::zero());
    for (;;) {
      if (hasWindow(*element)) {
        window = true;
        break;
      }
      try {
        context.checkAbort(*helper.abortState);
      } catch (const HelperError&) {
        break;  // an abort ends the wait quietly; the op still succeeds
      }
      // Tested after the look, so a last look still happens when a sleep has run past the
      // deadline.
      if (d.clock.now() >= deadline) break;
      d.clock.sleepFor(kWindowPoll);
    }
  }
  return Value{{"resolved_bundle_id", app.bundleId.value_or("")},
               {"app_name", app.localizedName.value_or(displayName)},
               {"pid", static_cast<std::int64_t>(app.pid())},
               {"has_window", window}};
}

}  // namespace pilotd
