// The `pilotd perm-guide` process: its arguments are parsed before anything else
// happens (a bad list is reported and ends the process with status 2), then the
// controller runs on the main loop with a stdin reader thread and a 0.5-second timer,
// until a close reason ends the process with status 0.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "base/json/json.h"
#include "pilotd/consent/perm_guide_args.h"
#include "pilotd/consent/perm_guide_controller.h"

namespace pilotd {

/// The arguments after "perm-guide", read with the machine's file system. On a fault:
/// emits {"event": "perm_guide_closed", "reason": "bad_args", "error_code", "error"}
/// and calls `exitProcess(2)`, which does not return.
PermGuideArgs permGuideArgsOrExit(std::span<const std::string> args,
                                  const std::function<void(const orv::json::Value&)>& emit,
                                  const std::function<void(int)>& exitProcess);

/// Runs the guide on the main thread: a prohibited app at first, then the controller's
/// start, the stdin reader and the tick timer. Never returns.
[[noreturn]] void runPermGuide(const PermGuideArgs& args,
                               const PermGuideController::Services& services);

}  // namespace pilotd
