// The windows stacked at a point, as the window server lists them front to back, and the
// pure rules that pick apps out of such a list. They take a list instead of reading the
// window server so that tests and the stack self-test can hand in any stack.
//
// A window is *counted* at a point when its bounds hold the point (half-open, as
// CGRectContainsPoint) and its alpha is above 0.01: a window that is all but invisible
// takes no input. Layer 0 is the layer of normal app windows; a walk down the stack
// ends at the first counted layer-0 window, because nothing below it can be reached.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/geometry.h"

namespace pilotd {

/// One on-screen window from the window server.
struct WinInfo {
  pid_t pid = 0;          ///< kCGWindowOwnerPID
  std::string owner;      ///< kCGWindowOwnerName, "" when missing
  std::int64_t layer{0};  ///< kCGWindowLayer, -1 when missing
  double alpha = 1.0;     ///< kCGWindowAlpha, 1 when missing
  orv::desktop::Rect bounds;
  friend bool operator==(const WinInfo&, const WinInfo&) = default;
};

/// The owner name of the window server's own windows.
inline constexpr std::string_view kWindowServerOwner = "Window Server";

/// A window whose alpha is at most this takes no input and counts nowhere.
inline constexpr double kCountedAlpha = 0.01;

/// Windows a stack walk passes over as if they were not there.
using WindowSkip = std::function<bool(const WinInfo&)>;

/// The bounds hold the point and the window is not all but transparent.
bool isCountedAt(const WinInfo& window, orv::desktop::Point at);

/// The pid of the first counted layer-0 window; none when there is none.
std::optional<pid_t> firstLayer0Pid(const std::vector<WinInfo>& windows, orv::desktop::Point at);

/// The pids of the counted windows that are neither the window server's nor skipped,
/// front to back, down to and including the first such window of layer 0.
std::vector<pid_t> stackPidsAt(const std::vector<WinInfo>& windows, orv::desktop::Point at,
                               const WindowSkip& skip);

/// The one app whose windows make up the stack down to its first layer-0 window: none
/// when a window server window lies in between, when two apps do, or when the walk
/// finds no window at all.
std::optional<pid_t> soleStackOwner(const std::vector<WinInfo>& windows, orv::desktop::Point at,
                                    const WindowSkip& skip);

/// `soleStackOwner`, taken only when it is the frontmost app (`frontPid`): when the
/// Accessibility hit test finds nothing, the window server alone names the target only
/// if that target is the app that has the keyboard and the front.
std::optional<pid_t> stackFallbackPid(const std::vector<WinInfo>& windows, orv::desktop::Point at,
                                      std::optional<pid_t> frontPid, const WindowSkip& skip);

/// The pid of the first counted window that `isHelper` names, above the first counted
/// layer-0 window that is not one; none when no such window lies there.
std::optional<pid_t> otherHelperWindowPid(const std::vector<WinInfo>& windows,
                                          orv::desktop::Point at,
                                          const std::function<bool(const WinInfo&)>& isHelper);

}  // namespace pilotd
