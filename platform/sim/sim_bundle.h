// Installed app bundles of the simulated desktop and the launch script that says what
// happens when one is opened (a delay, an error, no app reported, a completion that
// never comes, a first window that appears late, an app that activates itself).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "platform/desktop/workspace.h"

namespace orv::sim {

/// What opening a bundle does; every figure is in milliseconds of the desktop's clock.
struct LaunchScript {
  std::int64_t delayMs = 0;          ///< from the open until the app starts (and the completion)
  std::optional<std::string> error;  ///< the open fails with this description; nothing starts
  bool noApp = false;                ///< the app starts, but the completion carries no app
  bool neverCompletes = false;       ///< the app starts, but the completion never comes
  bool activatesSelf = false;        ///< the app brings itself to the front as it starts
  std::optional<pid_t> pid;          ///< the pid it gets; else the next free one from 1000
  /// Its first window, a scene window without "number" and "pid"; null: it opens none.
  json::Value window;
  std::int64_t windowAfterMs = 0;  ///< the window appears this long after the start
};

/// One installed bundle.
struct SimBundle {
  std::string path;                     ///< e.g. "/Applications/Notes.app"
  std::optional<std::string> bundleId;  ///< CFBundleIdentifier
  std::optional<std::string> name;      ///< localized name once running; else the file name
  std::string executable;               ///< file name under Contents/MacOS; else the name
  /// Folder names under Contents/Frameworks ("Electron Framework.framework").
  std::vector<std::string> frameworks;
  desktop::ActivationPolicy activationPolicy = desktop::ActivationPolicy::regular;
  LaunchScript launch;
};

/// The bundles a scene installs, the home folder and the symbolic links of the file
/// system.
struct SimFileSystem {
  std::vector<SimBundle> bundles;
  std::string home = "/Users/user";
  std::map<std::string, std::string> symlinks;  ///< link path -> target path
};

/// Reads the scene keys "bundles", "home" and "symlinks" into `fs`; returns "" or an
/// error naming the offending key path.
std::string readSceneFileSystem(const json::Value& scene, SimFileSystem& fs);

}  // namespace orv::sim
