// Running applications and the frontmost app, shaped like NSWorkspace and
// NSRunningApplication.
//
// Apps are handed out as value snapshots read at the time of the call; a caller that
// needs the current state reads again. Every call may be made from any thread: an
// adapter whose system calls belong on the main thread hops there itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/ax_element.h"

namespace orv::desktop {

/// NSApplicationActivationPolicy.
enum class ActivationPolicy {
  regular,     ///< an ordinary app with a Dock icon
  accessory,   ///< no Dock icon, may show windows
  prohibited,  ///< no Dock icon, never active
};

/// One NSRunningApplication as it was when read.
struct RunningApp {
  ProcessInstance instance;                      ///< pid plus launch serial
  std::optional<std::string> bundleId;           ///< bundleIdentifier
  std::optional<std::string> localizedName;      ///< localizedName
  std::optional<std::string> bundlePath;         ///< bundleURL's path, symlinks not resolved
  std::optional<std::string> executablePath;     ///< executableURL's path
  std::optional<std::int64_t> launchDateMillis;  ///< launchDate, wall ms
  ActivationPolicy activationPolicy = ActivationPolicy::regular;
  bool active = false;      ///< isActive
  bool hidden = false;      ///< isHidden
  bool terminated = false;  ///< isTerminated

  [[nodiscard]] pid_t pid() const { return instance.pid; }
};

/// Options of NSRunningApplication.activate.
enum ActivationOptions : unsigned {
  kActivateNone = 0,
  kActivateAllWindows = 1U << 0,
};

class Workspace {
 public:
  /// Called with the app that became active (NSWorkspaceDidActivateApplicationNotification),
  /// on the thread that made the change; it must not block.
  using ActivationObserver = std::function<void(const RunningApp&)>;
  /// Called with an app whose process ended (NSWorkspaceDidTerminateApplicationNotification),
  /// on the thread that saw it end; it must not block.
  using TerminationObserver = std::function<void(const RunningApp&)>;
  using ObserverToken = std::uint64_t;

  virtual ~Workspace() = default;

  /// runningApplications, in launch order; terminated apps are not listed.
  [[nodiscard]] virtual std::vector<RunningApp> runningApps() const = 0;
  /// frontmostApplication; none when no app is frontmost.
  [[nodiscard]] virtual std::optional<RunningApp> frontmostApp() const = 0;
  /// NSRunningApplication(processIdentifier:): the process that has this pid now.
  [[nodiscard]] virtual std::optional<RunningApp> runningApp(pid_t pid) const = 0;
  /// activate(options:) of the app with this process instance; false when the system
  /// refused (the app is gone, or may not become active).
  virtual bool activate(const ProcessInstance& app, unsigned options) = 0;

  /// Registers an activation observer; it stays until removed.
  virtual ObserverToken addActivationObserver(ActivationObserver observer) = 0;
  virtual void removeActivationObserver(ObserverToken token) = 0;
  /// Registers a termination observer; it stays until removed.
  virtual ObserverToken addTerminationObserver(TerminationObserver observer) = 0;
  virtual void removeTerminationObserver(ObserverToken token) = 0;
};

}  // namespace orv::desktop
