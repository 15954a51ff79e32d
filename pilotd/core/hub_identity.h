// Who the Hub is, as the serve mode records it at start-up: the parent process and the
// `--hub-pid`/`--hub-path` pairs of the command line, and the bundle ids of the apps
// those processes run.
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
  /// The non-empty bundle ids of the apps those pids ran when they were recorded: any
  /// other process of such an app (a copy, a link to its bundle) is the Hub too.
  std::vector<std::string> bundleIds;
};

}  // namespace pilotd
