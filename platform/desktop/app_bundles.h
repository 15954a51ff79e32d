// Installed app bundles and launching them, shaped like NSWorkspace's bundle-URL lookup
// and openApplication, NSBundle's identifier, and the few file-system reads that app
// lookup needs (listing a folder, testing a path, resolving symlinks, the home folder).
//
// Bundles are named by their file-system path ("/Applications/Notes.app"), which is
// what a file URL of a bundle carries.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/workspace.h"

namespace orv::desktop {

/// NSWorkspace.OpenConfiguration, the two settings the programs use.
struct OpenConfiguration {
  bool activates = true;          ///< bring the app to the front when it opens
  bool addsToRecentItems = true;  ///< list it under recent items
};

class AppBundles {
 public:
  /// The completion of openApplication: the app (none when the system returned no app)
  /// and the localized description of an error (none on success). Called once, on a
  /// thread of the backend's choosing, unless the system never completes the open.
  using OpenCompletion =
      std::function<void(std::optional<RunningApp> app, std::optional<std::string> error)>;

  virtual ~AppBundles() = default;

  /// urlForApplication(withBundleIdentifier:): the path of the installed bundle with this
  /// bundle id (exact), or none.
  [[nodiscard]] virtual std::optional<std::string> urlForApplication(
      std::string_view bundleId) const = 0;
  /// Bundle(url:)?.bundleIdentifier of the bundle at this path; none when there is no
  /// bundle there or it has no identifier.
  [[nodiscard]] virtual std::optional<std::string> bundleIdentifier(
      std::string_view bundlePath) const = 0;
  /// FileManager.contentsOfDirectory(atPath:): the entry names of a folder; none when
  /// it cannot be listed.
  [[nodiscard]] virtual std::optional<std::vector<std::string>> contentsOfDirectory(
      std::string_view path) const = 0;
  /// FileManager.fileExists(atPath:).
  [[nodiscard]] virtual bool fileExists(std::string_view path) const = 0;
  /// URL.resolvingSymlinksInPath().path.
  [[nodiscard]] virtual std::string resolvingSymlinks(std::string_view path) const = 0;
  /// NSHomeDirectory(), without a trailing "/".
  [[nodiscard]] virtual std::string homeDirectory() const = 0;

  /// openApplication(at:configuration:completionHandler:). Returns at once; the open
  /// goes on asynchronously and ends with `completion`.
  virtual void openApplication(std::string_view bundlePath, OpenConfiguration configuration,
                               OpenCompletion completion) = 0;
};

}  // namespace orv::desktop
