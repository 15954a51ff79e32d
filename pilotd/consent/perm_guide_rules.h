// The permission guide's rules that are neither geometry nor wording: its panes and
// states, its timings, when it closes and why, the activation-policy rule and the names
// of drag operations.
//
// The guide process fills a `PermGuideTick` on every poll and closes with the reason
// `permGuideCloseReason` gives. Two choices of this system hold for what it fills in:
// every interval is measured on the steady clock (a wall-clock change must neither
// close the guide early nor keep it open), and the parent counts as gone as soon as
// the parent pid differs from the one the guide had at start (an orphan is re-parented
// to a subreaper, not necessarily to pid 1).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/panels.h"
#include "platform/desktop/workspace.h"

namespace pilotd {

/// The panes the guide knows.
inline constexpr std::array<std::string_view, 2> kPermGuidePanes = {"accessibility",
                                                                    "screenRecording"};
/// The guide's states: add (drag the app into the list), enable (turn its switch on).
inline constexpr std::array<std::string_view, 2> kPermGuideStates = {"add", "enable"};

/// Period of the guide's poll.
inline constexpr std::chrono::duration<double> kPermGuidePollSeconds{0.5};
/// Least time between two reads of the Accessibility trust by the poll.
inline constexpr std::chrono::duration<double> kPermGuideAXPollSeconds{0.9};
/// Time without the Settings window, after it was seen, that closes the guide.
inline constexpr double kPermGuideSettingsGoneSeconds = 2;
/// Time allowed to find the Settings window at all.
inline constexpr double kPermGuideStartupGraceSeconds = 10;
/// Longest life of a guide.
inline constexpr double kPermGuideMaxSeconds = 600;
/// Bundle identifier of System Settings.
inline constexpr std::string_view kSystemSettingsBundleId = "com.apple.systempreferences";

// The drag operations (NSDragOperation bits) the guide names.
using orv::desktop::kDragOperationCopy;
using orv::desktop::kDragOperationGeneric;
using orv::desktop::kDragOperationLink;
using orv::desktop::kDragOperationMove;
using orv::desktop::kDragOperationNone;
/// The drag operations the app tile offers: link only.
inline constexpr std::uint64_t kPermGuideDragOperations = kDragOperationLink;

bool isPermGuidePane(std::string_view pane);
bool isPermGuideState(std::string_view state);

/// What one poll of the guide saw.
struct PermGuideTick {
  std::string pane = "accessibility";
  bool closeClicked = false;        ///< the user clicked the panel's close control
  bool hubClosed = false;           ///< a `close` command arrived on stdin
  bool stdinEOF = false;            ///< stdin reached its end
  bool parentGone = false;          ///< the parent pid is no longer the one at start
  bool axTrusted = false;           ///< the Accessibility trust as last read
  bool settingsTerminated = false;  ///< System Settings terminated since the guide started
  bool sawSettings = false;         ///< the Settings window has been found at least once
  double sinceSettingsSeen = 0;     ///< seconds since it was last found (or since the start)
  double elapsed = 0;               ///< seconds since the guide started
};

/// The close reason of a poll, the first that holds: "user_closed", "hub_closed",
/// "stdin_eof", "parent_exit", "granted" (pane accessibility only), "settings_quit",
/// "settings_closed" (seen, then gone for kPermGuideSettingsGoneSeconds),
/// "settings_not_found" (never seen within kPermGuideStartupGraceSeconds), "timeout"
/// (kPermGuideMaxSeconds); none while the guide stays open.
std::optional<std::string_view> permGuideCloseReason(const PermGuideTick& tick);

/// "regular", "accessory", "prohibited", or "unknown" for any other value.
std::string_view permGuidePolicyName(orv::desktop::ActivationPolicy policy);
/// The policy to switch to at start: "accessory" when the current one is named
/// "prohibited"; none otherwise.
std::optional<std::string_view> permGuideActivationPolicy(std::string_view current);

/// "none", "copy", "link", "generic", "move", or "other_" and the raw value in decimal.
std::string permGuideOperationName(std::uint64_t operation);

}  // namespace pilotd
