// The helper's own process id: it names the helper's own windows in hit testing,
// screenshots and previews, and the consent panels' click filter reads it.
#pragma once

#include <sys/types.h>

namespace pilotd {

/// The pid of this pilotd process, read from the system once, on first use.
pid_t kHelperPid();

}  // namespace pilotd
