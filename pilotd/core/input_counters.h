// The counts of synthetic events since start that `stats` reports: those the input gate
// posted, and those it dropped because an abort held.
#pragma once

#include <atomic>
#include <cstdint>

namespace pilotd {

struct InputCounters {
  std::atomic<std::int64_t> injected{0};
  std::atomic<std::int64_t> droppedAfterAbort{0};
};

}  // namespace pilotd
