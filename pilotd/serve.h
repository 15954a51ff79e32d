// The serve mode: the long-running helper that the Hub drives over stdin and stdout.
#pragma once

#include <span>
#include <string>

#include "pilotd/service/output.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// Runs the serve mode with the arguments after the mode word, writing protocol lines
/// through `output`. Never returns: the process ends through `output.exitProcess`.
[[noreturn]] void runServe(const orv::desktop::Desktop& desktop, Output& output,
                           std::span<const std::string> args);

}  // namespace pilotd
