// The off-display refusal and note.
#include "pilotd/confinement/off_display.h"

#include "pilotd/core/display_info.h"
#include "pilotd/core/helper_error.h"

namespace pilotd {

using orv::desktop::Rect;

// One text serves two callers: keyboard input is refused with it as an error, while the other
// check returns it as a note and never throws it. Both take the front app, find its window's frame
// and compare that with the main display.
std::string offDisplayText(std::string_view name) {
  return "WINDOW_OFF_DISPLAY: the " + std::string(name) +
         " window is on another display that the agent can't see; ask the user to move it to the "
         "main display.";
}

void requireFocusedWindowOnMain(const ConfinementRules& rules) {
  const auto front = rules.frontmostApp();
  if (!front) return;
  std::optional<Rect> frame;
  // The focused window decides when it can be read; otherwise the frame comes from the app's front
  // window, found by pid.
  if (const auto window = focusedWindow(rules.desktop(), front->instance))
    frame = window->frame;
  else
    frame = frontWindowFrame(rules.desktop(), front->pid());
  if (!frame || onMainDisplay(rules.desktop().displays, *frame)) return;
  const std::string name = front->localizedName.value_or(front->bundleId.value_or("app"));
  throw HelperError(ErrorCode::windowOffDisplay, offDisplayText(name));
}

std::optional<std::string> offDisplayNote(const ConfinementPolicy& policy) {
  const std::optional<BundleIdSet>& allowed = policy.allowed();
  // Without an allowed set the op is unconfined and gets no note.
  if (!allowed) return std::nullopt;
  const auto front = policy.frontmostApp();
  if (!front || !front->bundleId || !allowed->contains(*front->bundleId)) return std::nullopt;
  // There is no fallback to the front window here, so an unreadable focused window means no note.
  const auto window = focusedWindow(policy.desktop(), front->instance);
  if (!window || onMainDisplay(policy.desktop().displays, window->frame)) return std::nullopt;
  return offDisplayText(front->localizedName.value_or(*front->bundleId));
}

}  // namespace pilotd
