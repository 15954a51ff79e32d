// What the last probe of each app process found: whether its windows show a web page.
//
// Input ops ask before every action whether the app under them is browser-like, so
// answers are kept. A positive answer lasts as long as the process does; a negative one
// for 30 seconds, and only while the app's active state and focused window stay as they
// were. Entries are keyed by process instance (pid and launch serial), so a process
// that reuses a pid never inherits another process's answer, and entries of processes
// that have ended are dropped.
//
// Not thread-safe: its owner guards it with one lock, and never holds that lock while
// it reads the desktop.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/desktop/ax_element.h"
#include "platform/desktop/clock.h"

namespace pilotd {

/// How long a negative answer is reused while the app looks the same.
inline constexpr std::chrono::seconds kNegativeAnswerLifetime{30};

/// What the app looked like when a probe began.
struct AppLook {
  bool active = false;                    ///< it was the active app
  orv::desktop::AXElementRef focused;     ///< its focused window, or null
};

/// One probe's finding.
struct WebAreaCacheEntry {
  bool isWeb = false;                     ///< the probe found an http(s) web page
  orv::desktop::Clock::TimePoint at;      ///< when the probe ended
  AppLook look;                           ///< the app as the probe began
};

class WebAreaCache {
 public:
  /// The process instance has been found showing web pages.
  [[nodiscard]] bool knownWeb(const orv::desktop::ProcessInstance& app) const;
  /// The answer to reuse for the app as it looks now, or none when it must be probed:
  /// a positive answer always; a negative one unless `reprobe`, only when younger than
  /// 30 s and the app's active state and focused window (the same element, or both
  /// absent) are unchanged.
  [[nodiscard]] std::optional<bool> answer(const orv::desktop::ProcessInstance& app,
                                           const AppLook& now, bool reprobe,
                                           orv::desktop::Clock::TimePoint time) const;
  /// Keeps a probe's finding, replacing the instance's earlier one.
  void store(const orv::desktop::ProcessInstance& app, WebAreaCacheEntry entry);

  /// The instances that have an entry.
  [[nodiscard]] std::vector<orv::desktop::ProcessInstance> instances() const;
  /// Drops the entries of these instances.
  void forget(const std::vector<orv::desktop::ProcessInstance>& ended);
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

 private:
  using Key = std::pair<pid_t, std::uint64_t>;
  static Key key(const orv::desktop::ProcessInstance& app) { return {app.pid, app.serial}; }
  std::map<Key, WebAreaCacheEntry> entries_;
};

}  // namespace pilotd
