// Text from outside (app and window names, request values) on its way into a log line:
// control characters and line breaks are written as visible escapes, so a name can
// neither start a forged line nor send terminal escape sequences to whoever reads the log.
#pragma once

#include <string>
#include <string_view>

namespace pilotd {

/// The text with every control character (C0 and DEL as `\x1b`, C1 as `\u0085`) and the
/// separators U+2028 and U+2029 (as `\u2028`) escaped; ill-formed UTF-8 becomes U+FFFD.
std::string escapeForLog(std::string_view text);

}  // namespace pilotd
