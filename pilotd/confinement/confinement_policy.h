// Which running apps the agent may act on, in two layers. `ConfinementRules` holds what
// is always true: the built-in deny list, the Hub (by process id or install path) and
// the lookups every confinement check shares (front app, app of a pid, the app that
// holds the keyboard focus); background work (preview streams, watchers, background
// ops) is handed only these. `ConfinementPolicy` adds the allowed apps that one
// foreground op's request carries, so only code that holds such an op can ask
// `isAllowed`, and nothing between ops can read "unconfined" by mistake.
//
// The rules are a view over the helper's desktop and its recorded Hub (references
// only, so they are copied freely). The workspace reads are safe from any thread (the
// platform adapter hops to the main thread itself). Nothing here logs: the checks
// report by throwing.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pilotd/core/hub_identity.h"
#include "pilotd/core/op_context.h"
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

class ConfinementRules {
 public:
  ConfinementRules(const orv::desktop::Desktop& desktop, const HubIdentity& hub)
      : desktop_(desktop), hub_(hub) {}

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
};

/// The rules of one foreground op: the always-valid rules and the allowed apps of its
/// request ("allowed_bundle_ids" as `allowedBundleIds` reads it).
class ConfinementPolicy : public ConfinementRules {
 public:
  ConfinementPolicy(const ConfinementRules& rules, std::optional<BundleIdSet> allowed)
      : ConfinementRules(rules), allowed_(std::move(allowed)) {}

  /// The op's allowed apps; none: unconfined, an empty set allows nothing.
  [[nodiscard]] const std::optional<BundleIdSet>& allowed() const { return allowed_; }
  /// True when unconfined; else only for a non-empty bundle id in the set.
  [[nodiscard]] bool isAllowed(const orv::desktop::RunningApp& app) const {
    return !allowed_ || allowsApp(*allowed_, app);
  }

 private:
  std::optional<BundleIdSet> allowed_;
};

}  // namespace pilotd
