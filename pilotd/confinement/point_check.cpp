// The pointer gate, step by step.
#include "pilotd/confinement/point_check.h"

#include <cstdint>
#include <string>

#include "pilotd/confinement/confinement_errors.h"
#include "pilotd/confinement/system_overlay.h"

namespace pilotd {

using orv::desktop::Point;
using orv::desktop::RunningApp;

// A point passes only if no check throws, and the order of the checks decides which error is
// reported. They go from another helper's panel to the app that would be hit, the whole window
// stack there, the allowed set and last the front app. The recheck runs the same gate again and
// then compares the hit app with the one expected.
std::string pointText(Point point) {
  // The casts cut toward zero: (12.9, 40.2) is written as (12, 40).
  return "(" + std::to_string(static_cast<std::int64_t>(point.x)) + ", " +
         std::to_string(static_cast<std::int64_t>(point.y)) + ")";
}

void checkPoint(const ConfinementPolicy& policy, const HitTester& hits, Point point) {
  // The deadline starts here, so this form gives each call its own reading time.
  checkPoint(policy, hits, point, ReadDeadline(policy.desktop().clock));
}

void checkPoint(const ConfinementPolicy& policy, const HitTester& hits, Point point,
                const ReadDeadline& deadline) {
  const orv::desktop::Desktop& d = policy.desktop();
  // Another pilotd's panel (the permission guide) above the first normal window.
  const auto isHelper = [&](const WinInfo& w) {
    return isOtherHelperWindow(w, hits.self(), d.workspace, d.bundles);
  };
  if (otherHelperWindowPid(hits.onScreenWindows(), point, isHelper)) throw permGuideDeniedError();

  const std::optional<RunningApp> target = hits.pointTargetApp(point, deadline);
  if (target && policy.isDenied(*target, /*keyboard=*/false)) throw deniedError(*target);

  const std::vector<RunningApp> stack = hits.windowStackAt(point);
  // Apps lower in the stack count too: a denied app refuses the point even when another app's
  // window covers it.
  for (const RunningApp& app : stack) {
    const bool listed = app.bundleId && denyBundleIds().contains(*app.bundleId);
    if (policy.isHub(app) || listed) throw deniedError(app);
  }

  if (const std::optional<BundleIdSet>& allowed = policy.allowed()) {
    // An unknown target is refused only when an allowed set exists; an unconfined op goes on to
    // the front app check.
    if (!target)
      throw HelperError::failed("cannot determine which app is under " + pointText(point));
    if (!policy.isAllowed(*target)) throw notAllowedError(*target, allowed);
    for (const RunningApp& app : stack)
      if (!policy.isAllowed(app)) throw notAllowedError(app, allowed);
  }

  if (const std::optional<RunningApp> front = policy.frontmostApp()) {
    const bool denied = policy.isDenied(*front, /*keyboard=*/false);
    // Over the menu bar with no window there, a click would go to the front app's menus.
    if (denied && stack.empty() && point.y < menuBarHeight(d.displays)) throw deniedError(*front);
    // A hub app in front is refused only over the empty menu bar; elsewhere the point may belong
    // to another app.
    if (denied && !policy.isHub(*front)) throw deniedError(*front);
  }
}

void recheckHit(const ConfinementPolicy& policy, const HitTester& hits, Point point,
                const std::optional<orv::desktop::ProcessInstance>& expected) {
  // One deadline covers both the gate and the second hit test, so the recheck as a whole stays
  // bounded.
  const ReadDeadline deadline(policy.desktop().clock);
  checkPoint(policy, hits, point, deadline);
  const std::optional<RunningApp> now = hits.pointTargetApp(point, deadline);
  // Passes when both are the same process instance or both are empty; an app that appeared,
  // vanished or was restarted counts as a change.
  if (now ? expected && now->instance == *expected : !expected) return;
  const std::string name = now ? now->localizedName.value_or("unknown") : "unknown";
  throw HelperError(ErrorCode::targetChanged, "TARGET_CHANGED: what is under " + pointText(point) +
                                          " changed (now " + name +
                                          ") just before the click, so nothing was clicked. "
                                          "Take a new screenshot.");
}

}  // namespace pilotd
