// The self-test ops that pin the confinement's window and pointer rules:
// `overlay_verdict`, `overlay_apps`, `foreign_window_id`, `stack_pick` and
// `move_verdict`.
#pragma once

#include <sys/types.h>

#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/json/json.h"
#include "pilotd/core/helper_context.h"
#include "pilotd/core/window_stack.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// The window cases of `request[key]`: seven numbers each (pid, layer, alpha, x, y,
/// width, height), owned by the window server when the pid is in `serverPids`; a case of
/// another shape, or whose pid or layer is no integer of its type, is left out.
std::vector<WinInfo> windowCases(const orv::json::Value& request, std::string_view key,
                                 const std::unordered_set<pid_t>& serverPids);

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

/// `stack_pick`: the window-stack picks at the point `x`, `y` (on the main display, or
/// the op fails as a pointer op would) among the given windows.
orv::json::Value stackPick(const orv::desktop::Displays& displays, const orv::json::Value& request);

/// `move_verdict`: how a move reached its target, for each case of the wanted point and
/// the pointer after the event (and after the warp).
orv::json::Value moveVerdict(const orv::json::Value& request);

/// Adds the five rows (self-test only, on the request queue).
void registerConfinementMembers(HelperContext& context);

}  // namespace pilotd
