// Log lines on standard error: one line per message, written in a single write so
// that lines from different threads never interleave.
#pragma once

#include <string_view>

namespace orv::log {

/// Writes prefix + message + "\n" to fd 2 in one write. Line breaks inside the
/// message are kept; callers that log outside input collapse them first.
void line(std::string_view prefix, std::string_view message);

}  // namespace orv::log
