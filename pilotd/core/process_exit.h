// Ending pilotd from a running process: every exit (quit, restart, parent death, end of
// input, the modes that finish) goes through here.
#pragma once

namespace pilotd {

/// Flushes standard output and standard error, then ends the process at once with
/// `status` (_exit: no static destructors run while other threads still work).
[[noreturn]] void exitProcess(int status);

}  // namespace pilotd
