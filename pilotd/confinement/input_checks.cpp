// The keyboard gate and the drift check.
#include "pilotd/confinement/input_checks.h"

#include "pilotd/confinement/confinement_errors.h"

namespace pilotd {

using orv::desktop::RunningApp;

HelperError unknownKeyboardFocusError() {
  return HelperError::failed(
      "no app is frontmost and the keyboard focus cannot be read; refusing to send keyboard input. "
      "Use focus_app on your task app and take a new screenshot.");
}

namespace {

// Deny list first, then the allowed apps.
void judgeKeyboardTarget(const ConfinementPolicy& policy, const RunningApp& app) {
  if (policy.isDenied(app, /*keyboard=*/true)) throw deniedError(app);
  if (!policy.isAllowed(app)) throw notAllowedError(app, policy.allowed());
}

}  // namespace

void checkFrontmost(const ConfinementPolicy& policy) {
  const std::optional<RunningApp> front = policy.frontmostApp();
  if (!front) {
    if (const std::optional<RunningApp> ax = policy.axFocusedApp()) {
      judgeKeyboardTarget(policy, *ax);
    } else if (policy.allowed()) {
      throw unknownKeyboardFocusError();
    }
    return;
  }
  judgeKeyboardTarget(policy, *front);

  const std::optional<RunningApp> ax = policy.axFocusedApp();
  if (!ax || ax->pid() == front->pid()) return;
  if (policy.isDenied(*ax, /*keyboard=*/true)) throw deniedError(*ax);
  if (policy.isAllowed(*ax)) {
    throw HelperError::failed("keyboard focus is in " +
                              ax->localizedName.value_or("another process") + " (" +
                              ax->bundleId.value_or("?") + "), not the frontmost app " +
                              front->localizedName.value_or("?") + "; refusing to type into it");
  }
  throw notAllowedError(*ax, policy.allowed());
}

void checkAfterAction(const ConfinementPolicy& policy, const std::optional<RunningApp>& before) {
  policy.desktop().clock.sleepFor(kAfterActionSettle);
  if (const std::optional<RunningApp> front = policy.frontmostApp()) {
    // Another process on the pid of the app that was in front is another app.
    const bool changed = !before || before->instance != front->instance;
    if (policy.isDenied(*front, /*keyboard=*/false)) {
      // A Hub that was in front before the op may stay there.
      if (!(policy.isHub(*front) && !changed)) throw deniedError(*front);
    } else if (changed && !policy.isAllowed(*front)) {
      throw driftError(*front);
    }
  }
  if (const std::optional<RunningApp> ax = policy.axFocusedApp()) {
    if (policy.isDenied(*ax, /*keyboard=*/false) && !policy.isHub(*ax)) throw deniedError(*ax);
  }
}

}  // namespace pilotd
