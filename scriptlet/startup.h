// The steps of start-up that clean the process before the engine starts: inherited
// descriptors, the environment and the time zone.
#pragma once

#include <string>
#include <vector>

namespace scriptlet {

/// Closes every descriptor above 2.
void closeInheritedDescriptors();

/// Descriptors 3..63 that are still open (or whose state cannot be read).
std::vector<int> openDescriptorsAfterClose();

/// The host's time zone as an Olson id ("Europe/Berlin"): TZ when it holds such an
/// id, else the target of /etc/localtime below a zoneinfo directory, else the id in
/// /etc/timezone, else "UTC".
/// Read before the environment is emptied.
std::string hostTimeZone();

/// Empties the environment, then sets only what the runner itself needs: the four
/// JSC_*JIT variables at "0" (the engine only interprets) and TZ (so local dates
/// stay right once files can no longer be read).
void resetEnvironment(const std::string& timeZone);

/// Environment entries that the runner did not set itself (not JSC_*, not TZ).
int foreignEnvironmentCount();

}  // namespace scriptlet
