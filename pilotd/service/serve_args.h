// The serve mode's command line: the `--hub-pid`/`--hub-path` pairs that name the Hub.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pilotd/core/hub_identity.h"

namespace pilotd {

/// Reads the serve arguments (those after the mode word) as pairs: (0, 1), (2, 3) ...;
/// a last key without a value is ignored, and pairs never shift. "--hub-pid" takes a
/// base-10 32-bit integer with an optional sign (anything else is dropped silently),
/// "--hub-path" takes any text, and every other pair is skipped.
HubIdentity parseServeArgs(const std::vector<std::string>& args, std::int32_t parentPid);

}  // namespace pilotd
