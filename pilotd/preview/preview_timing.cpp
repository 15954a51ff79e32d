// Host-clock seconds.
#include "pilotd/preview/preview_timing.h"

#include <chrono>

namespace pilotd {

// Turns steady-clock time points into fractional seconds since that clock's epoch, so callers can
// subtract and compare plain doubles.
double hostSeconds(orv::desktop::Clock::TimePoint t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

double hostNow(const orv::desktop::Clock& clock) {
  return hostSeconds(clock.now());
}

}  // namespace pilotd
