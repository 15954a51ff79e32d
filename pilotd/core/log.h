// pilotd's log lines on stderr.
#pragma once

#include <string_view>

namespace pilotd {

/// Writes "[pilotd] " + message + "\n" to fd 2 in one write. Callers that log text
/// from outside (app names, window titles, request values) escape it first (logText),
/// so one message stays one line.
void logErr(std::string_view message);

}  // namespace pilotd
