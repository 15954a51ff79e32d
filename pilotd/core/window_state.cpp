// Window state of an app, the no-window error and the settle wait.
#include "pilotd/core/window_state.h"

#include <algorithm>

#include "pilotd/core/screen_lock.h"

namespace pilotd {

using orv::desktop::WindowInfo;

// Sorts an app's windows, as the window server lists them, into on screen and off screen, and
// rests both the no-window error and the settle wait on that pair of flags. For the error, the
// flags and the lock state go through one ordered rule, whose result picks the text for the agent.
// The wait asks the caller's lookup first and then polls, as long as the list still shows a window
// of the app. Nothing is remembered between calls.
WindowState appCGWindowState(const orv::desktop::WindowList& windows, pid_t pid) {
  WindowState state;
  const auto list = windows.copyWindowInfo(orv::desktop::kWindowListExcludeDesktopElements, 0);
  // A missing list therefore looks the same as an app without windows: the error says there is no
  // open window, and the settle wait ends at once.
  if (!list) return state;
  for (const WindowInfo& w : *list) {
    // An entry without owner, layer or bounds can't be judged; skipping it here is also what makes
    // the dereferences below valid.
    if (!w.ownerPid || !w.layer || !w.bounds) continue;
    if (*w.ownerPid != pid || *w.layer != 0) continue;
    // One short side is enough to drop a window: 40 x 300 is skipped, 50 x 50 counts.
    if (w.bounds->size.width < kMinWindowSide || w.bounds->size.height < kMinWindowSide) continue;
    // The loop goes on after a match, because different windows of one app can set both flags.
    if (w.onScreen == true) {
      state.onScreen = true;
    } else {
      state.offScreen = true;
    }
  }
  return state;
}

std::string_view rawValue(NoWindowReason reason) {
  switch (reason) {
    case NoWindowReason::locked:
      return "locked";
    case NoWindowReason::changed:
      return "changed";
    case NoWindowReason::elsewhere:
      return "elsewhere";
    case NoWindowReason::none:
      return "none";
  }
  return "none";
}

std::optional<NoWindowReason> noWindowReasonFromRaw(std::string_view raw) {
  for (auto r : {NoWindowReason::locked, NoWindowReason::changed, NoWindowReason::elsewhere,
                 NoWindowReason::none}) {
    // Matching against `rawValue` keeps both directions in step, but a new reason must also be
    // added to the list above or its text is not recognised.
    if (rawValue(r) == raw) return r;
  }
  return std::nullopt;
}

NoWindowReason noWindowReason(bool locked, bool onScreen, bool offScreen) {
  if (locked) return NoWindowReason::locked;
  if (onScreen) return NoWindowReason::changed;
  if (offScreen) return NoWindowReason::elsewhere;
  return NoWindowReason::none;
}

HelperError noWindowError(const orv::desktop::Desktop& desktop, const orv::desktop::RunningApp& app,
                          const std::string& name) {
  const WindowState state = appCGWindowState(desktop.windows, app.pid());
  std::string message;
  switch (noWindowReason(screenLocked(desktop), state.onScreen, state.offScreen)) {
    case NoWindowReason::locked:
      // Leaves before the shared return, so the lock error doesn't get the NO_WINDOW reason.
      return screenLockedError();
    case NoWindowReason::changed:
      message = name +
                "'s windows changed while they were read (e.g. a window just closed); take a fresh "
                "ax_snapshot once. If this repeats, its window isn't readable through "
                "accessibility; report back to the parent agent.";
      break;
    case NoWindowReason::elsewhere:
      message = name +
                "'s window is on another Space and isn't reachable; stop and report back to the "
                "parent agent (don't search menus or focus apps)";
      break;
    case NoWindowReason::none:
      message = name +
                " has no open window; open one from its menu bar (ax_snapshot with "
                "include_menubar) if the task needs it";
      break;
  }
  return HelperError::failed(message).withReason(Reason::noWindow);
}

orv::desktop::AXElementRef appWindowSettled(const orv::desktop::Desktop& desktop,
                                            const orv::desktop::RunningApp& app,
                                            orv::desktop::WindowId id,
                                            const AppWindowLookup& appWindow,
                                            orv::desktop::Clock::TimePoint deadline) {
  if (auto w = appWindow(app, id)) return w;
  // Only the main window is waited for; a lookup by window number gets the single try above.
  if (id != 0 || screenLocked(desktop)) return nullptr;
  orv::desktop::Clock& clock = desktop.clock;
  // The nearer limit wins: a deadline 300 ms away cuts the 800 ms wait to 300, while the default
  // deadline leaves it at 800.
  const auto settled = std::min(clock.now() + kWindowSettle, deadline);
  for (;;) {
    if (clock.now() > settled) return nullptr;
    // Read anew in each round, so the wait also ends early when the app's last listed window goes
    // away.
    const WindowState state = appCGWindowState(desktop.windows, app.pid());
    // Nothing listed at all: no window is on its way, so waiting would only cost time.
    if (!state.onScreen && !state.offScreen) return nullptr;
    clock.sleepFor(kWindowSettlePoll);
    if (auto w = appWindow(app, 0)) return w;
  }
}

}  // namespace pilotd
