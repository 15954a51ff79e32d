// The permission guide's command line: `--pane`, `--app`, `--name` and `--state`, each
// with one value, and the rule for the app path.
//
// The app path is the only input of the guide that reaches the file system, and it is
// shown to the user as the app to drag into a privacy list, so it is held to a strict
// shape: an absolute path without empty, "." or ".." pieces, ending in a bundle
// "<name>.app" that is a directory with Contents/Info.plist. The file-kind probe is a
// parameter so that tests (and a desktop whose files are not the machine's) can give
// their own.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "pilotd/core/helper_error.h"

namespace pilotd {

/// The most bytes of UTF-8 in an app path and in a display name.
inline constexpr std::size_t kPermGuideMaxAppPathBytes = 1024;
inline constexpr std::size_t kPermGuideMaxNameBytes = 256;

/// What a path names, as the file-kind probe reports it.
enum class FileKind { dir, file };
/// Reports what exists at a path (symbolic links followed), none when nothing does.
using FileKindProbe = std::function<std::optional<FileKind>(const std::string& path)>;

/// The parsed command line of a guide.
struct PermGuideArgs {
  std::string pane;     ///< one of kPermGuidePanes
  std::string appPath;  ///< as `permGuideAppPath` accepted it
  std::string name;     ///< the one-line label of the given name
  std::string state;    ///< one of kPermGuideStates; "add" when none was given
  friend bool operator==(const PermGuideArgs&, const PermGuideArgs&) = default;
};

/// The machine's own file system: a directory, anything else that exists, or none.
std::optional<FileKind> permGuideFileKind(const std::string& path);

/// The app path with trailing slashes removed, when it is an absolute path of at most
/// kPermGuideMaxAppPathBytes without NUL, without empty, "." or ".." pieces, whose
/// last piece is at least 5 characters long and ends with ".app", and which `fileKind`
/// finds to be a directory holding the file Contents/Info.plist; none otherwise.
std::optional<std::string> permGuideAppPath(std::string_view path, const FileKindProbe& fileKind);

/// The words after the mode word, parsed; a BAD_ARGS error whose text begins
/// "BAD_ARGS: perm-guide: " for the first fault found.
std::variant<PermGuideArgs, HelperError> permGuideParseArgs(std::span<const std::string> args,
                                                            const FileKindProbe& fileKind);

}  // namespace pilotd
