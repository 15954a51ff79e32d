// Windows that hit testing sees through or refuses by who owns them: the windows of
// another pilotd process (the permission guide runs as `pilotd perm-guide`, a process
// of its own whose panel the agent must never press), and the system screen recorder's,
// which float over whatever is being recorded and take no input meant for the app below.
//
// Another pilotd is told by its executable (this program's own resolved path, or any
// executable named `pilotd`) and, when the executable cannot be read, by a window owner
// name that begins with that name, so a copy renamed on disk still counts while its
// process name gives it away.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "pilotd/core/helper_error.h"
#include "pilotd/core/window_stack.h"
#include "platform/desktop/app_bundles.h"
#include "platform/desktop/workspace.h"

namespace pilotd {

/// The program's executable file name.
inline constexpr std::string_view kHelperExecutableName = "pilotd";

/// This program's own executable with symlinks resolved, read once; "" when unknown.
const std::string& kHelperExecutablePath();

/// Who "the helper itself" is for the window checks: its pid and resolved executable.
struct HelperSelf {
  pid_t pid = 0;
  std::string executablePath;
  /// This process: `kHelperPid()` and `kHelperExecutablePath()`.
  static HelperSelf current();
};

/// APP_DENIED: "that point is on the ORV permission guide ...".
const HelperError& permGuideDeniedError();

/// The system screen recorder: the screencapture tool, or the screenshot UI agent when
/// it lies in /System/Library/CoreServices/.
bool isRecorder(std::string_view bundleId, std::string_view bundlePath,
                std::string_view executablePath);
/// `isRecorder` of a running app, its bundle and executable paths resolved through
/// symlinks ("" when missing).
bool isRecorderApp(const orv::desktop::RunningApp& app, const orv::desktop::AppBundles& bundles);

/// A pilotd executable: this program's own path, or any path whose last component is
/// `kHelperExecutableName`; never an empty path.
bool isOrvHelperExecutable(std::string_view path, std::string_view selfExecutable);

/// A window of another pilotd process: never one of `self`; one whose app runs a pilotd
/// executable; otherwise one whose owner name begins with the executable name (cut to
/// 16 characters, as the system cuts process names).
bool isOtherHelperWindow(const WinInfo& window, const HelperSelf& self,
                         const orv::desktop::Workspace& workspace,
                         const orv::desktop::AppBundles& bundles);

}  // namespace pilotd
