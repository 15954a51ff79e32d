// Who the Hub is, as the serve mode records it at start-up: the parent process and the
// `--hub-pid`/`--hub-path` pairs of the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pilotd {

/// The processes and install paths that count as the Hub. Filled once before anything
/// else runs; read-only afterwards.
struct HubIdentity {
  std::vector<std::int32_t> pids;  ///< the parent's pid first, then each --hub-pid
  std::vector<std::string> paths;  ///< each --hub-path, unchanged
};

/// Reads the serve arguments (those after the mode word) as pairs: (0, 1), (2, 3) ...;
/// a last key without a value is ignored, and pairs never shift. "--hub-pid" takes a
/// base-10 32-bit integer with an optional sign (anything else is dropped silently),
/// "--hub-path" takes any text, and every other pair is skipped.
HubIdentity parseServeArgs(const std::vector<std::string>& args, std::int32_t parentPid);

}  // namespace pilotd
