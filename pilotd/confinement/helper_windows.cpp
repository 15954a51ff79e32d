// Other pilotd processes and screen recorders.
#include "pilotd/confinement/helper_windows.h"

#include <filesystem>
#include <system_error>

#include "pilotd/core/helper_pid.h"

namespace pilotd {

namespace {

constexpr std::string_view kCoreServices = "/System/Library/CoreServices/";
// The system keeps this many characters of a process name.
constexpr std::size_t kProcessNameLimit = 16;

std::string_view lastComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

const std::string& kHelperExecutablePath() {
  static const std::string path = [] {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical("/proc/self/exe", error);
    return error ? std::string() : resolved.string();
  }();
  return path;
}

HelperSelf HelperSelf::current() {
  return {kHelperPid(), kHelperExecutablePath()};
}

const HelperError& permGuideDeniedError() {
  static const HelperError error(
      ErrorCode::appDenied,
      "APP_DENIED: that point is on the ORV permission guide; the agent may not control it. "
      "Leave this step to the user.");
  return error;
}

bool isRecorder(std::string_view bundleId, std::string_view bundlePath,
                std::string_view executablePath) {
  return executablePath == "/usr/sbin/screencapture" ||
         (bundleId == "com.apple.screencaptureui" && bundlePath.starts_with(kCoreServices));
}

bool isRecorderApp(const orv::desktop::RunningApp& app, const orv::desktop::AppBundles& bundles) {
  const auto resolved = [&](const std::optional<std::string>& path) {
    return path ? bundles.resolvingSymlinks(*path) : std::string();
  };
  return isRecorder(app.bundleId.value_or(""), resolved(app.bundlePath),
                    resolved(app.executablePath));
}

bool isOrvHelperExecutable(std::string_view path, std::string_view selfExecutable) {
  if (path.empty()) return false;
  if (!selfExecutable.empty() && selfExecutable == path) return true;
  return lastComponent(path) == kHelperExecutableName;
}

bool isOtherHelperWindow(const WinInfo& window, const HelperSelf& self,
                         const orv::desktop::Workspace& workspace,
                         const orv::desktop::AppBundles& bundles) {
  if (window.pid == self.pid) return false;
  if (const auto app = workspace.runningApp(window.pid); app && app->executablePath) {
    if (isOrvHelperExecutable(bundles.resolvingSymlinks(*app->executablePath), self.executablePath))
      return true;
  }
  return window.owner.starts_with(kHelperExecutableName.substr(0, kProcessNameLimit));
}

}  // namespace pilotd
