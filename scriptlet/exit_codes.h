// How the process ends: its exit statuses, unbuffered stdout writes (which wait on a
// non-blocking pipe rather than fail) and the fatal message path. Every exit goes
// through _exit; stdout is never buffered, so nothing written before an exit is lost.
#pragma once

#include <string_view>

namespace scriptlet {

inline constexpr int kExitDone = 0;            ///< after the "done" line or the self-test report
inline constexpr int kExitNoSandbox = 1;       ///< the filter or a limit could not be set
inline constexpr int kExitNoEngine = 2;        ///< the engine or the bootstrap did not start
inline constexpr int kExitInputEnded = 3;      ///< stdin ended before the "done" line
inline constexpr int kExitInputFailed = 4;     ///< reading stdin failed
inline constexpr int kExitBootstrapBroke = 5;  ///< an exception escaped the bootstrap
inline constexpr int kExitOutputFailed = 7;    ///< writing stdout failed

/// Writes all bytes to stdout, repeating after EINTR and waiting out EAGAIN (the Hub may
/// hand over non-blocking pipes); any other error ends the process with
/// kExitOutputFailed and no message.
void writeOut(std::string_view bytes);

/// Writes "[scriptlet] " + message + "\n" to stderr in one write and exits.
[[noreturn]] void die(int status, std::string_view message);

}  // namespace scriptlet
