// Which running apps the agent may act on: the built-in deny list, the Hub (by process
// id or install path) and the allowed apps of the running foreground op, with the
// lookups every confinement check shares (front app, app of a pid, the app that holds
// the keyboard focus).
//
// `ConfinementPolicy` is a view over the helper's desktop, its recorded Hub and the
// current allowed apps; it holds references only, so a check makes one where it needs
// it. The workspace reads are safe from any thread (the platform adapter hops to the
// main thread itself). Nothing here logs: the checks report by throwing.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pilotd/core/current_allowed.h"
#include "pilotd/core/hub_identity.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// Version of the confinement rules this helper enforces, reported by the probe payload.
inline constexpr int kConfinementVersion = 3;

/// The 33 bundle ids the agent may never control; compared exactly (case matters).
const BundleIdSet& denyBundleIds();

/// Whether `candidate` is one of the Hub's install paths or lies inside one. Entries
/// are compared without a trailing "/", and empty entries are ignored, so neither
/// "/Apps/Hub.app/" misses the Hub nor "" makes every app the Hub.
bool hubPathMatches(const std::vector<std::string>& hubPaths, std::string_view candidate);

class ConfinementPolicy {
 public:
  ConfinementPolicy(const orv::desktop::Desktop& desktop, const HubIdentity& hub,
                    const CurrentAllowed& currentAllowed)
      : desktop_(desktop), hub_(hub), currentAllowed_(currentAllowed) {}

  [[nodiscard]] const orv::desktop::Desktop& desktop() const { return desktop_; }
  [[nodiscard]] const HubIdentity& hub() const { return hub_; }

  /// The Hub: its pid was recorded; or its bundle or executable path, as given or with
  /// symbolic links resolved, lies in a Hub path; or its bundle id is that of an app a
  /// Hub pid ran. Another process of the Hub's app (started from a link to its bundle,
  /// or from a copy) runs the Hub's code with the Hub's preferences: it is the Hub.
  [[nodiscard]] bool isHub(const orv::desktop::RunningApp& app) const;
  /// Whether an installed app that is not running would be the Hub once launched: its
  /// bundle, with symbolic links resolved, lies in a Hub path, or its bundle id is the
  /// Hub's. bind_app and focus_app refuse such an app before they launch anything.
  [[nodiscard]] bool isHubBundle(std::string_view bundlePath,
                                 const std::optional<std::string>& bundleId) const;
  /// Off limits: the Hub; an app without a bundle id when `keyboard` (keyboard input,
  /// background targets) but not for pointer input; a deny-listed bundle id.
  [[nodiscard]] bool isDenied(const orv::desktop::RunningApp& app, bool keyboard) const;

  /// The allowed apps of the running foreground op; none: unconfined.
  [[nodiscard]] std::optional<BundleIdSet> currentAllowed() const { return currentAllowed_.get(); }
  /// True when unconfined; else only for a non-empty bundle id in the set.
  [[nodiscard]] bool isAllowed(const orv::desktop::RunningApp& app) const {
    return currentAllowed_.isAllowed(app);
  }

  /// The frontmost app; none when no app is frontmost.
  [[nodiscard]] std::optional<orv::desktop::RunningApp> frontmostApp() const;
  /// The running app of a pid, or none.
  [[nodiscard]] std::optional<orv::desktop::RunningApp> runningApp(pid_t pid) const;
  /// The app of the system-wide AXFocusedApplication; none without the Accessibility
  /// grant, on any AX error, or for a value that is not an element of a live pid.
  [[nodiscard]] std::optional<orv::desktop::RunningApp> axFocusedApp() const;

 private:
  const orv::desktop::Desktop& desktop_;
  const HubIdentity& hub_;
  const CurrentAllowed& currentAllowed_;
};

}  // namespace pilotd
