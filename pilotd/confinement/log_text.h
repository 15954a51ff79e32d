// Text from outside (app and window names, request values) on its way into a log line:
// every run of line breaks becomes one space, so a name cannot start a forged line.
#pragma once

#include <string>
#include <string_view>

namespace pilotd {

/// The text with each run of line breaks (CR, LF, VT, FF, NEL, U+2028, U+2029)
/// replaced by one space.
std::string collapseLineBreaks(std::string_view text);

}  // namespace pilotd
