// The serve mode: the long-running helper that the Hub drives over stdin and stdout.
#pragma once

#include <span>
#include <string>

#include "pilotd/service/output.h"
#include "pilotd/service/parent_watch.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// Runs the serve mode with the arguments after the mode word, writing protocol lines
/// through `output` and exiting once `parent` is gone. Never returns: the process ends
/// through `output.exitProcess`.
[[noreturn]] void runServe(const orv::desktop::Desktop& desktop, Output& output,
                           const ParentWatch& parent, std::span<const std::string> args);

}  // namespace pilotd
