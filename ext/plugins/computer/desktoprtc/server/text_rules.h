// Character rules the sidecar's texts follow: the printable and white-space classes,
// trimming, lower-casing, double-quoted quoting and error cutting. Texts are read a code
// point at a time (base/text/code_points.h); an ill-formed sequence is -1, in no class.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace peerwire {

/// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(int cp);
/// The Unicode white space of U+0009..U+000D, U+0020, U+0085, U+00A0 and category Zs,
/// U+2028 and U+2029.
bool isSpace(int cp);

/// Removes white space (isSpace) at both ends.
std::string_view trimSpace(std::string_view s);
/// Lower-cases ASCII letters, and the two code points whose lower case is an ASCII
/// letter (U+0130 to "i", U+212A KELVIN SIGN to "k"); everything else is kept.
std::string lowerAscii(std::string_view s);
/// Case-insensitive comparison of two names, folding as lowerAscii does and also
/// U+017F LONG S to "s".
bool equalFold(std::string_view a, std::string_view b);

/// The text in double quotes with backslash escapes: \a \b \f \n \r \t \v \\ \", other
/// control bytes and invalid bytes as \xNN, non-printable code points as \uNNNN or
/// \UNNNNNNNN; printable code points as they are.
std::string quote(std::string_view s);

/// An error text up to its first line feed, at most 200 bytes, never ending inside a
/// UTF-8 sequence.
std::string sanitizeErr(std::string_view text);

}  // namespace peerwire
