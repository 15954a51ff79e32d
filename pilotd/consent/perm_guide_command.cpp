// Parsing one stdin command of the guide.
#include "pilotd/consent/perm_guide_command.h"

#include "base/json/json.h"
#include "pilotd/consent/perm_guide_rules.h"

namespace pilotd {

// Checks the length, then the JSON, then the op, so the parser gets no line over the limit and a
// failure at whichever step ends in the same invalid command.
PermGuideCommand permGuideParseCommand(std::string_view line) {
  if (line.size() > kPermGuideMaxLineBytes) return PermGuideCommand::invalid();
  const auto object = orv::json::parseObject(line);
  if (!object) return PermGuideCommand::invalid();
  const auto op = orv::json::getString(*object, "op");
  if (op == "close") return PermGuideCommand::close();
  if (op == "state") {
    auto state = orv::json::getString(*object, "state");
    // A missing or unknown state falls through to invalid.
    if (state && isPermGuideState(*state)) return PermGuideCommand::setState(std::move(*state));
  }
  return PermGuideCommand::invalid();
}

}  // namespace pilotd
