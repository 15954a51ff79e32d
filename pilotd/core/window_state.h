// Why an app shows no readable window, the error the agent gets for it, and a short
// wait for a main window that is still being set up.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pilotd/core/helper_error.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// The longest wait of `appWindowSettled`.
inline constexpr std::chrono::milliseconds kWindowSettle{800};
/// How often `appWindowSettled` looks again.
inline constexpr std::chrono::milliseconds kWindowSettlePoll{100};
/// The smallest window (both sides, in points) that counts as an app's window.
inline constexpr double kMinWindowSide = 50;

/// Whether the window server lists, for one process, a normal window (layer 0, at least
/// 50 x 50 points) that is on screen, and one that is not (another Space, minimised).
struct WindowState {
  bool onScreen = false;
  bool offScreen = false;
};

/// The window state of the process with this pid; (false, false) without a list.
WindowState appCGWindowState(const orv::desktop::WindowList& windows, pid_t pid);

/// Why no window could be read, in the order the rule tests it.
enum class NoWindowReason { locked, changed, elsewhere, none };

/// "locked", "changed", "elsewhere", "none".
std::string_view rawValue(NoWindowReason reason);
/// The reason with exactly this raw value, or none.
std::optional<NoWindowReason> noWindowReasonFromRaw(std::string_view raw);

/// The first that holds: locked, then a window on screen (the windows changed while
/// they were read), then one off screen (elsewhere), else none.
NoWindowReason noWindowReason(bool locked, bool onScreen, bool offScreen);

/// The error for an app whose window could not be read: SCREEN_LOCKED while locked,
/// else ACTION_FAILED with reason NO_WINDOW and a message that tells the agent what to
/// do. `name` is the app's display name as the caller gives it.
HelperError noWindowError(const orv::desktop::Desktop& desktop, const orv::desktop::RunningApp& app,
                          const std::string& name);

/// The AX window of an app with a window number, or its main window for 0.
using AppWindowLookup = std::function<orv::desktop::AXElementRef(
    const orv::desktop::RunningApp& app, orv::desktop::WindowId id)>;

/// `appWindow(app, id)`; for id 0, while the screen is unlocked and the window server
/// still lists a window of the app, looks again every 100 ms for up to 0.8 s, and never
/// past `deadline`. nullptr when no window turned up; the caller picks the error
/// (normally `noWindowError`).
orv::desktop::AXElementRef appWindowSettled(
    const orv::desktop::Desktop& desktop, const orv::desktop::RunningApp& app,
    orv::desktop::WindowId id, const AppWindowLookup& appWindow,
    orv::desktop::Clock::TimePoint deadline = orv::desktop::Clock::TimePoint::max());

}  // namespace pilotd
