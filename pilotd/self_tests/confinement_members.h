// The self-test ops that pin the confinement's window rules: `overlay_verdict`,
// `overlay_apps` and `foreign_window_id`.
#pragma once

#include "base/json/json.h"
#include "pilotd/core/helper_context.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// `overlay_verdict`: whether an element of the app `bundle_id` at `bundle_path` with
/// `frame` on `display` lets the pointer pass through.
orv::json::Value overlayVerdict(const orv::json::Value& request);

/// `overlay_apps`: each running overlay app, in the workspace's order, as
/// {bundle id: whether it is recognised as the system's}.
orv::json::Value overlayApps(const orv::desktop::Desktop& desktop);

/// `foreign_window_id`: the number of the front-most on-screen layer-0 window of an app
/// other than `app` (0 when none).
orv::json::Value foreignWindowId(const orv::desktop::Desktop& desktop,
                                 const orv::json::Value& request);

/// Adds the three rows (self-test only, on the request queue).
void registerConfinementMembers(HelperContext& context);

}  // namespace pilotd
