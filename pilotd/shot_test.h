// The shottest mode: a capture timing test of three main-display captures.
#pragma once

#include "platform/desktop/desktop.h"

namespace pilotd {

/// Runs three captures, numbered 0 to 2, one after another on the serial queue "st",
/// logging "shot %d ok %dx%d %.2fs" or "shot <n> failed <description>" for each, then
/// exits 0. The main thread runs the main loop meanwhile. ST_MON=1 asks for the takeover
/// monitor first. Never returns.
[[noreturn]] void runShotTest(const orv::desktop::Desktop& desktop);

}  // namespace pilotd
