// Cutting a text into the type op's steps.
#include "pilotd/confinement/keyboard_input.h"

#include <algorithm>

#include "base/text/text.h"

namespace pilotd {
namespace {

// Cuts a text into typing steps in one pass over its characters. Short characters gather in one
// pending chunk, which is flushed before a Return, a Tab, an oversized character or a unit that
// would overflow it, so the steps keep the text's order.
bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

std::vector<TypeStep> typeSteps(std::string_view text) {
  std::vector<TypeStep> steps;
  TypeStep pending;
  const auto flush = [&] {
    if (pending.units.empty()) return;
    steps.push_back(std::move(pending));
    pending = {};
  };
  std::size_t before = 0;  // characters before the one at hand
  for (const std::string& character : orv::text::graphemes(text)) {
    const std::size_t after = before + 1;
    if (character == "\n" || character == "\r\n" || character == "\r") {
      flush();
      steps.push_back({TypeStep::Kind::returnKey, {}, after});
    } else if (character == "\t") {
      flush();
      steps.push_back({TypeStep::Kind::tab, {}, after});
    } else if (const std::u16string units =
                   orv::text::toUtf16(orv::text::withoutControlAndFormat(character));
               units.size() > kTypeChunkUnits) {
      // One character longer than an event: its own events, cut between scalars.
      flush();
      for (std::size_t at = 0; at < units.size();) {
        std::size_t length = std::min(kTypeChunkUnits, units.size() - at);
        // With 1 + 2 * 10 = 21 units, the 20th is a high surrogate: the cut drops to 19 and the
        // pair moves whole to the next event.
        if (at + length < units.size() && isHighSurrogate(units[at + length - 1])) --length;
        const bool last = at + length == units.size();
        // Only the last piece counts the character, so an abort between pieces does not report it
        // as typed.
        steps.push_back({TypeStep::Kind::text, units.substr(at, length), last ? after : before});
        at += length;
      }
    } else if (!units.empty()) {
      if (!pending.units.empty() && pending.units.size() + units.size() > kTypeChunkUnits) flush();
      pending.units += units;
      pending.charactersTyped = after;
    }
    before = after;
  }
  flush();
  return steps;
}

}  // namespace pilotd
