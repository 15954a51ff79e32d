// The guide's command line and its app-path rule.
#include "pilotd/consent/perm_guide_args.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "base/text/text.h"
#include "pilotd/consent/perm_guide_rules.h"
#include "pilotd/core/overlay_label.h"

namespace pilotd {
namespace {

// Turns the guide's words into a `PermGuideArgs` or the first error, in two passes. The first
// pairs each flag with the word after it and rejects unknown, incomplete or repeated flags; the
// second tests the values in a fixed order: pane, app, name, state. The app path goes through
// `permGuideAppPath`, which finishes its checks on the text before it calls the probe, so a
// misshapen path is never looked up. Faults are returned as values, not thrown.
constexpr std::array<std::string_view, 4> kFlags = {"--pane", "--app", "--name", "--state"};

HelperError badArgs(const std::string& message) {
  return HelperError(ErrorCode::badArgs, "BAD_ARGS: perm-guide: " + message);
}

// Every piece after the leading empty one is a real name: no "//", no "." or "..".
bool piecesAreNames(std::string_view path) {
  // The caller has already checked the leading slash, so the scan starts after it. For "/" alone
  // the first piece is empty and the path is refused.
  std::size_t begin = 1;
  while (true) {
    const std::size_t end = path.find('/', begin);
    // On the last piece `end` is npos, and `substr` cuts the oversized length down to what
    // remains.
    const std::string_view piece = path.substr(begin, end - begin);
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (end == std::string_view::npos) return true;
    begin = end + 1;
  }
}

// At least five characters, the last four ".app" (compared as characters, so a mark
// combining with the dot does not pass).
bool isBundleName(std::string_view piece) {
  const std::vector<std::string> characters = orv::text::graphemes(piece);
  // Four characters would be ".app" with no name before it.
  if (characters.size() < 5) return false;
  const std::size_t n = characters.size();
  return characters[n - 4] == "." && characters[n - 3] == "a" && characters[n - 2] == "p" &&
         characters[n - 1] == "p";
}

}  // namespace

std::optional<FileKind> permGuideFileKind(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // Any error counts as nothing there, so a path that cannot be examined is refused. A symbolic
  // link whose target is gone ends here as well.
  if (error || !std::filesystem::exists(status)) return std::nullopt;
  return std::filesystem::is_directory(status) ? FileKind::dir : FileKind::file;
}

std::optional<std::string> permGuideAppPath(std::string_view path, const FileKindProbe& fileKind) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // The length is measured after the trailing slashes are gone, so they do not count against the
  // limit.
  if (!path.starts_with('/') || path.size() > kPermGuideMaxAppPathBytes) return std::nullopt;
  // File system calls stop at a NUL, so the path they examined would be shorter than the one
  // checked here.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  if (!piecesAreNames(path)) return std::nullopt;
  if (!isBundleName(path.substr(path.rfind('/') + 1))) return std::nullopt;
  std::string accepted(path);
  // Comparing the optional directly also refuses a path where the probe found nothing.
  if (fileKind(accepted) != FileKind::dir) return std::nullopt;
  if (fileKind(accepted + "/Contents/Info.plist") != FileKind::file) return std::nullopt;
  return accepted;
}

std::variant<PermGuideArgs, HelperError> permGuideParseArgs(std::span<const std::string> args,
                                                            const FileKindProbe& fileKind) {
  // The keys are views into `args`, which outlives this map.
  std::map<std::string_view, std::string> given;
  // Stepping by two means a word in the value position is never taken for a flag: in `--pane
  // --app`, "--app" is the pane's value.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& flag = args[i];
    if (std::ranges::find(kFlags, flag) == kFlags.end()) {
      return badArgs("unknown argument '" + overlayLabel(flag) + "'");
    }
    if (i + 1 == args.size()) return badArgs(flag + " needs a value");
    // `emplace` keeps the first value and reports the repeat, so a later flag cannot silently
    // replace an earlier one.
    if (!given.emplace(flag, args[i + 1]).second) return badArgs(flag + " given twice");
  }

  const auto value = [&given](std::string_view flag) -> const std::string* {
    const auto it = given.find(flag);
    return it == given.end() ? nullptr : &it->second;
  };
  const std::string* pane = value("--pane");
  if (pane == nullptr || !isPermGuidePane(*pane)) {
    return badArgs("--pane must be accessibility or screenRecording");
  }
  const std::string* app = value("--app");
  const std::optional<std::string> appPath =
      app == nullptr ? std::nullopt : permGuideAppPath(*app, fileKind);
  if (!appPath) {
    return badArgs(
        "--app must be the absolute path of an .app bundle (a directory with "
        "Contents/Info.plist)");
  }
  const std::string* name = value("--name");
  std::string label = name == nullptr ? std::string() : overlayLabel(*name);
  // The byte limit applies to the name as given, not to its label. A label of "unnamed" is taken
  // to mean that the name had nothing to show, unless that is the very word given.
  if (name == nullptr || name->size() > kPermGuideMaxNameBytes ||
      (label == "unnamed" && *name != "unnamed")) {
    return badArgs("--name needs a display name (at most 256 bytes)");
  }
  const std::string* stateGiven = value("--state");
  // Only an absent flag falls back to "add"; an empty value is tested like any other and refused.
  const std::string state = stateGiven == nullptr ? "add" : *stateGiven;
  if (!isPermGuideState(state)) return badArgs("--state must be add or enable");

  return PermGuideArgs{
      .pane = *pane, .appPath = *appPath, .name = std::move(label), .state = state};
}

}  // namespace pilotd
