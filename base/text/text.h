// Unicode text helpers over UTF-8 strings, backed by ICU.
//
// Conventions: lengths and cuts the user sees are in extended grapheme clusters;
// byte budgets are UTF-8 bytes; positions handed to Accessibility are UTF-16 code
// units. Every function accepts invalid UTF-8 and reads each ill-formed sequence
// (each maximal subpart, as ICU and browsers do) as one U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv::text {

/// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool isValidUtf8(std::string_view s);
/// The text with every ill-formed sequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view s);

/// Number of extended grapheme clusters.
std::size_t graphemeCount(std::string_view s);
/// The first n grapheme clusters (the whole text when it has fewer).
std::string graphemePrefix(std::string_view s, std::size_t n);
/// The text split into its grapheme clusters.
std::vector<std::string> graphemes(std::string_view s);

/// UTF-16 code units of the text.
std::u16string toUtf16(std::string_view s);
/// UTF-8 from UTF-16; lone surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view s);
/// Length in UTF-16 code units.
std::size_t utf16Length(std::string_view s);
/// UTF-16 offset of a UTF-8 byte offset (clamped to the text).
std::size_t utf16Offset(std::string_view s, std::size_t byteOffset);
/// UTF-8 byte offset of a UTF-16 offset (clamped; inside a pair it moves past it).
std::size_t utf8Offset(std::string_view s, std::size_t utf16Offset);

/// Equal after canonical decomposition (NFD) of both sides.
bool nfdEqual(std::string_view a, std::string_view b);
/// Full Unicode lower-casing with the root locale ("ẞ" -> "ß", "İ" -> "i̇").
std::string toLower(std::string_view s);
/// Full Unicode upper-casing with the root locale ("ß" -> "SS", "ŉ" -> "ʼN").
std::string toUpper(std::string_view s);
/// The text without leading and trailing space separators (category Zs) and tabs.
std::string trimSpaces(std::string_view s);

/// The text without its scalars of general category control (Cc) and format (Cf),
/// except the format characters that hold a sequence together: U+200C ZERO WIDTH
/// NON-JOINER, U+200D ZERO WIDTH JOINER and the tag characters U+E0020-U+E007F (of
/// subdivision flags).
std::string withoutControlAndFormat(std::string_view s);

}  // namespace orv::text
