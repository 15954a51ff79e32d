// How the type op turns a text into keyboard input: runs of characters sent as Unicode
// keyboard events of at most 20 UTF-16 units (what one event can carry), line breaks
// as the Return key and tabs as the Tab key, invisible control and format scalars left
// out.
//
// Characters (extended grapheme clusters) are not split across events: a chunk ends
// before a character that would take it to 21 units. Only a character longer than 20
// units on its own is cut, at scalar boundaries, into events of at most 20 units. Of a
// character's scalars only the control and format ones go (the joiners and the tag
// characters of flags stay), never its letters, so emoji sequences arrive whole and
// "ab" + ZWNJ + "cd" keeps its b.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pilotd {

/// The most UTF-16 units one keyboard event carries.
inline constexpr std::size_t kTypeChunkUnits = 20;
/// The most characters one type request may hold.
inline constexpr std::size_t kTypeMaxCharacters = 10000;

/// One step of typing a text.
struct TypeStep {
  enum class Kind { text, returnKey, tab };
  Kind kind = Kind::text;
  std::u16string units;  ///< the chunk's UTF-16 units; empty for the two keys
  /// How many characters of the text have gone out once this step is sent (characters
  /// that send nothing count with the step after them).
  std::size_t charactersTyped = 0;

  friend bool operator==(const TypeStep&, const TypeStep&) = default;
};

/// The steps that type `text`, in order: "\n", "\r\n" and "\r" become Return, "\t"
/// becomes Tab, control and format scalars (the joiners and tag characters aside) are
/// dropped, and the rest is cut into chunks of at most 20 units.
std::vector<TypeStep> typeSteps(std::string_view text);

}  // namespace pilotd
