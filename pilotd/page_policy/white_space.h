// Unicode white space around and inside addresses and listed hosts: what a person may
// type or paste with them, line breaks included.
#pragma once

#include <string_view>

namespace pilotd {

/// `s` without the Unicode White_Space code points (spaces, tabs, line breaks, NEL, line
/// and paragraph separators) at either end, nor any of the ASCII characters `alsoTrim`.
std::string_view trimWhiteSpace(std::string_view s, std::string_view alsoTrim = {});

/// True when `s` holds a Unicode White_Space code point.
bool holdsWhiteSpace(std::string_view s);

}  // namespace pilotd
