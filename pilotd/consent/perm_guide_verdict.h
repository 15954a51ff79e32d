// The self-test op `perm_guide_verdict`: pins the permission guide's pure rules, and
// the two window rules that keep agent input off a guide's panel, on test inputs.
//
// The request holds one list of cases per rule; the reply holds, per list and in the
// same order, what the rule gives for each case, plus the guide's fixed figures. A list
// that is missing or not all of the case type counts as empty; a case's missing or
// mistyped key takes its default; malformed cases give their list's marker value and
// never fail the op. Rectangles are [x, y, width, height] (a negative width or height
// counts from the other edge, as the window system reads it), points and sizes [a, b].
// The op changes nothing and reads only the file system (for the app paths of "args").
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "base/json/json.h"
#include "platform/desktop/geometry.h"
#include "platform/desktop/window_list.h"

namespace pilotd {

/// Runs every case of the request. Never fails: a malformed case answers the
/// malformed value of its list.
orv::json::Value permGuideVerdict(const orv::json::Value& request);

}  // namespace pilotd
