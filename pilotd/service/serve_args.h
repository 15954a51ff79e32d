// The serve mode's command line: the `--hub-pid`/`--hub-path` pairs that name the Hub.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pilotd/core/hub_identity.h"
#include "platform/desktop/workspace.h"

namespace pilotd {

/// Reads the serve arguments (those after the mode word) as pairs: (0, 1), (2, 3) ...;
/// a last key without a value is ignored, and pairs never shift. "--hub-pid" takes a
/// base-10 32-bit integer with an optional sign (anything else is dropped silently),
/// "--hub-path" takes any text, and every other pair is skipped.
HubIdentity parseServeArgs(const std::vector<std::string>& args, std::int32_t parentPid);

/// Records the bundle ids of the apps the Hub's pids run now, once, at start-up: a pid
/// without a running app or an app without a bundle id adds nothing.
void recordHubBundleIds(HubIdentity& hub, const orv::desktop::Workspace& workspace);

}  // namespace pilotd
