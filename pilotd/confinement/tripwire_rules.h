// The decisions of the activation tripwire as pure functions of plain numbers: how
// closely an activation follows an actor's background work (its window), whether it is
// unexplained, why a restore is skipped, whether it names the user's front app, and the
// note the actor reads in its next snapshot. The tripwire applies them inline and the
// self-test ops call them with given numbers, so both always judge alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pilotd {

/// A target counts for this long after its last use; also the pruning age of targets.
inline constexpr double kTripwireTargetTTL = 120.0;
/// The window stays active this long after the actor's last background op ended.
inline constexpr double kTripwireActiveCooldown = 8.0;
/// An activation this soon after a helper activation of the app, or after any injected
/// input, is the helper's own doing.
inline constexpr double kTripwireHelperQuiet = 2.0;
/// Restore attempts per app within `kTripwireRestoreWindow` seconds.
inline constexpr int kTripwireMaxRestores = 3;
inline constexpr double kTripwireRestoreWindow = 30.0;
/// Targets kept before old ones are pruned.
inline constexpr std::size_t kTripwireTargetPruneSize = 64;

/// How closely an activation follows the actor's work.
enum class TripwireWindow { active, reportOnly, expired };

/// "active", "report_only", "expired".
std::string_view tripwireWindowName(TripwireWindow window);
/// The window of a raw value; none for anything but the three names.
std::optional<TripwireWindow> tripwireWindowNamed(std::string_view name);

/// Active while an op of the actor runs or ended at most 8 s ago; report-only while the
/// target was used within 120 s; expired after that. `sinceOpEnd` is none when no op of
/// the actor has ended yet.
TripwireWindow tripwireWindow(double targetAge, bool opRunning, std::optional<double> sinceOpEnd);

/// A target that came forward within its lifetime with no consent and no cause of the
/// helper's own.
bool activationUnexplained(bool isTarget, double targetAge, bool consented, double sinceHelperFocus,
                           double sinceInject);

/// Why an unexplained activation is not undone ("no_event_tap", "outside_active_window",
/// "no_user_front", "rate_limited"), first match; none when it is restored.
std::optional<std::string> tripwireSkipReason(int recentRestores, bool hasUserFront,
                                              bool inputWatched, TripwireWindow window);

/// Whether an activation that was not reported names the app the user now works in.
bool tripwireIsUserFront(bool isTarget, bool consented, bool helperCaused, TripwireWindow window);

/// The note the actor's next snapshot carries after an unexplained activation of `name`.
std::string tripwireNoteText(std::string_view name, bool restored);

/// An idle time in seconds to one decimal, halves away from zero (12.34 -> 12.3,
/// 0.25 -> 0.3).
double roundedTenths(double seconds);

}  // namespace pilotd
