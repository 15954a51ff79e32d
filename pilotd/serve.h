// The serve mode: the long-running helper that the Hub drives over stdin and stdout.
#pragma once

#include <span>
#include <string>

#include "platform/desktop/desktop.h"

namespace pilotd {

/// Runs the serve mode with the arguments after the mode word and returns the exit
/// status when it ends.
int runServe(const orv::desktop::Desktop& desktop, std::span<const std::string> args);

}  // namespace pilotd
