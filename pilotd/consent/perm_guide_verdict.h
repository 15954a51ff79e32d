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
//
// The window rules are the confinement's: they are handed in, and while one is not
// there a request with cases for it is answered "<list> is not built yet" rather than
// with made-up results.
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

/// The confinement's window rules the op pins.
struct PermGuideWindowRules {
  /// Whether `path` is the executable of a pilotd process, given this process's own.
  std::function<bool(std::string_view path, std::string_view selfExecutable)> isHelperExecutable;
  /// The pid of another pilotd process's window that the windows, front to back, show
  /// at `point`, with `isHelper` telling such windows; none when there is none.
  std::function<std::optional<std::int32_t>(
      std::span<const orv::desktop::WindowInfo> wins, orv::desktop::Point point,
      const std::function<bool(const orv::desktop::WindowInfo&)>& isHelper)>
      otherHelperWindowPid;
};

/// Runs every case of the request; throws HelperError only for cases of a window rule
/// that `windowRules` does not hold.
orv::json::Value permGuideVerdict(const orv::json::Value& request,
                                  const PermGuideWindowRules& windowRules);

}  // namespace pilotd
