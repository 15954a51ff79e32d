// Cutting a text into the type op's steps.
#include "pilotd/confinement/keyboard_input.h"

#include "base/text/text.h"

namespace pilotd {

std::vector<TypeStep> typeSteps(std::string_view text) {
  std::vector<TypeStep> steps;
  std::u16string pending;
  const auto flush = [&] {
    if (pending.empty()) return;
    steps.push_back({TypeStep::Kind::text, std::move(pending)});
    pending.clear();
  };
  for (const std::string& character : orv::text::graphemes(text)) {
    if (character == "\n" || character == "\r\n" || character == "\r") {
      flush();
      steps.push_back({TypeStep::Kind::returnKey, {}});
    } else if (character == "\t") {
      flush();
      steps.push_back({TypeStep::Kind::tab, {}});
    } else if (!orv::text::hasControlOrFormat(character)) {
      const std::u16string units = orv::text::toUtf16(character);
      if (!pending.empty() && pending.size() + units.size() > kTypeChunkUnits) flush();
      pending += units;
    }
  }
  flush();
  return steps;
}

}  // namespace pilotd
