// The guide's close reasons, activation-policy rule and drag operation names.
#include "pilotd/consent/perm_guide_rules.h"

#include <algorithm>

namespace pilotd {

// Turns what the guide observes into names and decisions. The functions keep no state and have no
// side effects, so an answer depends only on the arguments. The string_view results point at
// literals and stay valid after the call.
bool isPermGuidePane(std::string_view pane) {
  return std::ranges::find(kPermGuidePanes, pane) != kPermGuidePanes.end();
}

bool isPermGuideState(std::string_view state) {
  return std::ranges::find(kPermGuideStates, state) != kPermGuideStates.end();
}

std::optional<std::string_view> permGuideCloseReason(const PermGuideTick& tick) {
  if (tick.closeClicked) return "user_closed";
  if (tick.hubClosed) return "hub_closed";
  if (tick.stdinEOF) return "stdin_eof";
  if (tick.parentGone) return "parent_exit";
  if (tick.pane == "accessibility" && tick.axTrusted) return "granted";
  if (tick.settingsTerminated) return "settings_quit";
  // Until the window has been seen, sinceSettingsSeen counts from the start, so without the
  // sawSettings test a guide would close after 2 seconds and the 10-second grace would never
  // apply.
  if (tick.sawSettings && tick.sinceSettingsSeen >= kPermGuideSettingsGoneSeconds) {
    return "settings_closed";
  }
  if (!tick.sawSettings && tick.elapsed >= kPermGuideStartupGraceSeconds) {
    return "settings_not_found";
  }
  if (tick.elapsed >= kPermGuideMaxSeconds) return "timeout";
  return std::nullopt;
}

std::string_view permGuidePolicyName(orv::desktop::ActivationPolicy policy) {
  switch (policy) {
    case orv::desktop::ActivationPolicy::regular:
      return "regular";
    case orv::desktop::ActivationPolicy::accessory:
      return "accessory";
    case orv::desktop::ActivationPolicy::prohibited:
      return "prohibited";
  }
  // Reached by a value that has no enumerator. Without a default label, compilers can warn when an
  // enumerator is added.
  return "unknown";
}

std::optional<std::string_view> permGuideActivationPolicy(std::string_view current) {
  if (current == "prohibited") return "accessory";
  return std::nullopt;
}

std::string permGuideOperationName(std::uint64_t operation) {
  switch (operation) {
    case kDragOperationNone:
      return "none";
    case kDragOperationCopy:
      return "copy";
    case kDragOperationLink:
      return "link";
    case kDragOperationGeneric:
      return "generic";
    case kDragOperationMove:
      return "move";
    // Combined bits match no single case: copy and link together are 3, giving "other_3".
    default:
      return "other_" + std::to_string(operation);
  }
}

}  // namespace pilotd
