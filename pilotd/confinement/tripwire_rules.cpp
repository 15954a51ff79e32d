// The activation tripwire's pure rules.
#include "pilotd/confinement/tripwire_rules.h"

#include <cmath>

#include "pilotd/core/overlay_label.h"

namespace pilotd {

// Judges an app activation from plain numbers, keeping no clock or state of its own. The window
// that tripwireWindow works out is an input to tripwireSkipReason, which lets a restore through
// only while it is active, and to tripwireIsUserFront, which accepts an unconsented target only
// once it has expired. Times are ages in seconds, and a value equal to its limit still passes.
std::string_view tripwireWindowName(TripwireWindow window) {
  switch (window) {
    case TripwireWindow::active:
      return "active";
    case TripwireWindow::reportOnly:
      return "report_only";
    case TripwireWindow::expired:
      return "expired";
  }
  return "expired";
}

std::optional<TripwireWindow> tripwireWindowNamed(std::string_view name) {
  for (TripwireWindow w :
       {TripwireWindow::active, TripwireWindow::reportOnly, TripwireWindow::expired})
    if (tripwireWindowName(w) == name) return w;
  return std::nullopt;
}

TripwireWindow tripwireWindow(double targetAge, bool opRunning, std::optional<double> sinceOpEnd) {
  // A running op outranks the target's age: at age 500 the window is still active. An empty
  // sinceOpEnd fails this test instead of counting as zero.
  if (opRunning || (sinceOpEnd && *sinceOpEnd <= kTripwireActiveCooldown))
    return TripwireWindow::active;
  if (targetAge <= kTripwireTargetTTL) return TripwireWindow::reportOnly;
  return TripwireWindow::expired;
}

bool activationUnexplained(bool isTarget, double targetAge, bool consented, double sinceHelperFocus,
                           double sinceInject) {
  // Infinity passes both quiet tests, so it can stand for "never happened".
  return isTarget && !consented && targetAge <= kTripwireTargetTTL &&
         sinceHelperFocus >= kTripwireHelperQuiet && sinceInject >= kTripwireHelperQuiet;
}

std::optional<std::string> tripwireSkipReason(int recentRestores, bool hasUserFront,
                                              bool inputWatched, TripwireWindow window) {
  if (!inputWatched) return "no_event_tap";
  if (window != TripwireWindow::active) return "outside_active_window";
  if (!hasUserFront) return "no_user_front";
  // The count excludes the restore being decided: 2 still allows one, 3 refuses.
  if (recentRestores >= kTripwireMaxRestores) return "rate_limited";
  return std::nullopt;
}

bool tripwireIsUserFront(bool isTarget, bool consented, bool helperCaused, TripwireWindow window) {
  // helperCaused vetoes even a consented activation.
  return !helperCaused && (!isTarget || consented || window == TripwireWindow::expired);
}

std::string tripwireNoteText(std::string_view name, bool restored) {
  const std::string label = overlayLabel(name);
  return "Note: " + label +
         " came to the front by itself (no user input) after your recent actions, interrupting "
         "the user. Prefer actions that don't open windows, sheets or menus in " +
         label + ". " +
         (restored ? "Bringing the user's app back to the front was requested (not confirmed)."
                   : "Focus was not changed back.");
}

// std::round takes halves away from zero on both sides: -0.25 becomes -2.5, then -3, then -0.3.
double roundedTenths(double seconds) { return std::round(seconds * 10.0) / 10.0; }

}  // namespace pilotd
