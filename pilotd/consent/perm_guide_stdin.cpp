// What the lines of the guide's stdin ask of it.
#include "pilotd/consent/perm_guide_stdin.h"

namespace pilotd {

std::optional<PermGuideCommand> permGuideLineCommand(const orv::io::Line& line) {
  if (line.overLong) return PermGuideCommand::invalid();
  if (line.text.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
  return permGuideParseCommand(line.text);
}

}  // namespace pilotd
