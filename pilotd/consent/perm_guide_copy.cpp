// The guide's words, its stale-row hint rule and its icon path.
#include "pilotd/consent/perm_guide_copy.h"

#include "pilotd/consent/perm_guide_rules.h"

namespace pilotd {
namespace {

// A name has an extension when a dot that is neither its first nor its last character
// parts it (".icns" and "AppIcon." have none).
bool hasExtension(std::string_view file) {
  const std::size_t dot = file.rfind('.');
  return dot != std::string_view::npos && dot != 0 && dot + 1 < file.size();
}

}  // namespace

PermGuideCopy permGuideCopy(std::string_view state, std::string_view listWhere,
                            std::string_view name) {
  const std::string n(name);
  if (state == "enable") return {"Turn on " + n, "Now turn on the switch next to " + n + "."};
  const std::string where = listWhere.empty() ? "in System Settings" : std::string(listWhere);
  return {"Allow " + n, "Drag it into the list " + where + ", or turn it on if it's there."};
}

bool permGuideShowsStaleHint(std::string_view pane, std::string_view state, double secondsInState,
                             bool trusted) {
  return isPermGuideState(state) && secondsInState >= kPermGuideStaleHintSeconds &&
         (pane == "screenRecording" || !trusted);
}

std::string permGuideStaleHintText(std::string_view name) {
  return "Already on? Select " + std::string(name) + ", click \u2013, then drag it back in.";
}

std::optional<std::string> permGuideIconPath(std::string_view bundle,
                                             const std::optional<std::string>& iconFile) {
  if (!iconFile || iconFile->empty() || iconFile->size() > kPermGuideMaxIconFileBytes ||
      iconFile->find('/') != std::string::npos || *iconFile == "." || *iconFile == "..") {
    return std::nullopt;
  }
  std::string path = std::string(bundle) + "/Contents/Resources/" + *iconFile;
  if (!hasExtension(*iconFile)) path += ".icns";
  return path;
}

}  // namespace pilotd
