// The program's one thread: waits on standard input and on the central, and ends the
// process when input ends or the scanner has ended.
#pragma once

#include "blescout/blescout.h"
#include "platform/bluetooth/central_manager.h"

namespace blescout {

/// Runs until standard input (`inputFd`) reaches its end or fails (kExitInputEnded) or
/// the scanner ends (its exit status); returns that status. Input bytes are discarded.
int runLoop(int inputFd, orv::bluetooth::CentralEventSource& central, const Blescout& scanner);

}  // namespace blescout
