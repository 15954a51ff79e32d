// The ax_snapshot op.
#include "pilotd/accessibility/ax_snapshot_op.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "pilotd/accessibility/ax_walk.h"
#include "pilotd/accessibility/element_ref.h"
#include "pilotd/confinement/app_lookup.h"
#include "pilotd/confinement/background_target.h"
#include "pilotd/core/ax_attr.h"
#include "pilotd/core/window_helpers.h"
#include "pilotd/core/window_state.h"

namespace pilotd {

namespace {

using orv::desktop::AXElementRef;
using orv::desktop::RunningApp;
using orv::json::Value;

std::string displayName(const RunningApp& app) {
  if (app.localizedName) return *app.localizedName;
  if (app.bundleId) return *app.bundleId;
  return "the app";
}

// The request's window: the one with `window_id` (a positive id it lacks fails with
// NO_WINDOW), else the main window; nullptr when the app shows none. Its reads count
// against the op's deadline.
AXElementRef pickWindow(const AXOpDeps& deps, const RunningApp& app,
                        const RequestedWindowId& requested, const std::string& name,
                        orv::desktop::Clock::TimePoint deadline) {
  const AppWindowLookup lookup = [&deps, deadline](const RunningApp& a, orv::desktop::WindowId id) {
    return appWindow(deps.desktop, a, id, deadline);
  };
  const std::int64_t id = requested.id;
  if (id <= 0) return appWindowSettled(deps.desktop, app, 0, lookup, deadline);
  AXElementRef window;
  if (id <= std::numeric_limits<orv::desktop::WindowId>::max()) {
    window = appWindowSettled(deps.desktop, app, static_cast<orv::desktop::WindowId>(id), lookup,
                              deadline);
  }
  if (!window) {
    throw HelperError::failed(name + " has no window " + requested.text +
                              "; omit window_id for its main window")
        .withReason(Reason::noWindow);
  }
  return window;
}

AXElementRef menuBarOf(const AXElementRef& application) {
  application->setMessagingTimeout(kWalkElementTimeout);
  const orv::desktop::AXRead read = application->attribute("AXMenuBar");
  const AXElementRef* bar = read.ok() ? read.value.get<AXElementRef>() : nullptr;
  return bar ? *bar : nullptr;
}

Value axSnapshotLocked(const AXOpDeps& deps, const SnapshotRequest& request,
                       const OpContext& context, const RunningApp& app, bool includeMenubar,
                       orv::desktop::Clock::TimePoint deadline) {
  const std::string name = displayName(app);
  enableAppAX(deps.desktop, deps.browsers, app);
  // Every element read from here on comes from the checked process instance: when it
  // has quit (during the manual-Accessibility wait, say), the op answers as for an app
  // that quit, even when another process holds its pid by now.
  const AXElementRef application = applicationElement(deps.desktop.accessibility, app.instance);
  if (!application) throw appQuitError(app);
  const AXElementRef window = pickWindow(deps, app, request.window, name, deadline);
  if (!window && !includeMenubar) throw noWindowError(deps.desktop, app, name);

  const bool browser = deps.browsers.isBrowserLike(app, /*reprobe=*/true);
  if (browser) {
    if (includeMenubar) throw browserMenubarRefusal();
    deps.browsers.checkBrowserWindow(app, window, context.urlPolicy);
  }

  const std::int64_t epoch = deps.store.nextSnapshotEpoch();
  const AXSnapshotLimits limits = axSnapshotLimits(request);
  WalkOptions options;
  options.prefix = refPrefix(context.tag(), epoch);
  options.maxNodes = limits.maxNodes;
  options.maxDepth = limits.maxDepth;
  options.interactiveOnly = limits.interactiveOnly;
  options.browser = browser;
  AXWalk walk(std::move(options),
              {deps.desktop.clock, [&] { context.checkAbort(deps.abortState); }, deadline});
  if (window) walk.addRoot(window, 0, false);
  if (includeMenubar) {
    if (const AXElementRef bar = menuBarOf(application)) {
      walk.addMenuBar(bar, app.localizedName.value_or(""));
    }
  }
  walk.readAll();
  walk.finish();

  // The page may have changed while the tree was read.
  if (browser && window) deps.browsers.checkBrowserWindow(app, window, context.urlPolicy);

  AXSnapshotRecord record;
  record.epoch = epoch;
  record.process = app.instance;
  record.tag = context.tag();
  record.elements = walk.elements();
  record.actions = walk.actions();
  const std::int64_t nodeCount = static_cast<std::int64_t>(record.elements.size());
  const orv::desktop::Workspace& workspace = deps.desktop.workspace;
  deps.store.recordSnapshot(std::move(record),
                            [&workspace](const orv::desktop::ProcessInstance& p) {
                              const std::optional<RunningApp> running = workspace.runningApp(p.pid);
                              return running && running->instance == p && !running->terminated;
                            });

  Value reply = {{"text", joinSnapshotLines(walk.lines())},
                 {"epoch", epoch},
                 {"node_count", nodeCount},
                 {"truncated", walk.truncated()},
                 {"bundle_id", app.bundleId.value_or("")}};
  if (window) reply["window"] = windowInfo(deps.desktop, window, app.pid());
  return reply;
}

}  // namespace

AXSnapshotLimits axSnapshotLimits(const SnapshotRequest& request) {
  return {.maxNodes = std::clamp<std::int64_t>(request.maxNodes.value_or(kDefaultMaxNodes), 1,
                                               kMaxNodesLimit),
          .maxDepth = std::clamp<std::int64_t>(request.maxDepth.value_or(kDefaultMaxDepth), 1,
                                               kMaxDepthLimit),
          .interactiveOnly = request.interactiveOnly};
}

HelperError browserMenubarRefusal() {
  return HelperError(ErrorCode::appDenied,
                     "APP_DENIED: the menu bar isn't available for browsers in background mode; "
                     "snapshot the window without include_menubar.");
}

bool namesBrowser(const orv::desktop::Desktop& desktop, BrowserRecognition& browsers,
                  std::string_view name) {
  if (browsers.isBrowserBundleId(name)) return true;
  if (const std::optional<RunningApp> running = findRunningTarget(desktop, name)) {
    return browsers.isBrowserLike(*running, /*reprobe=*/false);
  }
  if (const std::optional<std::string> bundle = findAppURL(desktop, name)) {
    const std::optional<std::string> id = desktop.bundles.bundleIdentifier(*bundle);
    return id && !id->empty() && browsers.isBrowserBundleId(*id);
  }
  return false;
}

Value doAXSnapshot(const AXOpDeps& deps, const SnapshotRequest& request, const OpContext& context) {
  // Every read of the op, the browser probe of the menu-bar refusal and those before the
  // walk included, counts against one deadline; the wait for the app's lock does not.
  const orv::desktop::Clock& clock = deps.desktop.clock;
  orv::desktop::Clock::TimePoint deadline = snapshotDeadline(clock);
  context.requireAccessibility(deps.abortState, deps.desktop.grants);
  const bool includeMenubar = request.includeMenubar;
  // Trimmed as the app lookup trims it, so a name that resolves to a browser is refused.
  if (includeMenubar && request.app && namesBrowser(deps.desktop, deps.browsers, *request.app))
    throw browserMenubarRefusal();
  const RunningApp app =
      namedBackgroundTarget(deps.rules, deps.tripwire, request.app.value_or(""), context);
  const orv::desktop::Clock::TimePoint beforeLock = clock.now();
  return deps.pidLocks.withPidLock(app.pid(), [&] {
    deadline += clock.now() - beforeLock;
    return tagged(app, [&] {
      // The wait for the lock lasts as long as the ops queued before on the app: an agent
      // aborted meanwhile reads no more of it (a hung app would cost it every time-out).
      context.checkAbort(deps.abortState);
      return axSnapshotLocked(deps, request, context, app, includeMenubar, deadline);
    });
  });
}

}  // namespace pilotd
