// The self-test ops that read a running app's elements: `system_menu_verdict`, which
// checks the first menu of an app's menu bar as an element op would and tells which of
// the first three menus are the system's, and `select_fingerprint_probe`, which samples
// the selection fingerprints of an element of an app's main window.
#pragma once

#include "base/json/json.h"
#include "pilotd/accessibility/ax_op_deps.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// `system_menu_verdict`: for the app `app`, whether each of its first three menu-bar
/// items lies in the system menus, and the code the element check refuses the first
/// with ("" when it passes). Fails with the request's abort and Accessibility errors,
/// "app not running" and "no menu bar".
orv::json::Value systemMenuVerdict(const AXOpDeps& deps, const orv::json::Value& request);

/// `select_fingerprint_probe`: `samples` selection fingerprints of the first element of
/// role `target_role` in the main window of the app `app` (without a role, the app's
/// focused element, else the window), with that element's role. Fails without the
/// Accessibility grant, with "app not running", a denied app's error, the no-window
/// error and "no <role> in the main window".
orv::json::Value selectFingerprintProbe(const AXOpDeps& deps, const orv::json::Value& request);

/// Adds the two rows (self-test only, on the request queue).
void registerElementMembers(HelperContext& context);

}  // namespace pilotd
