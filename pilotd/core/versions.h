// Versions that the ready line and the probe payload report.
#pragma once

namespace pilotd {

/// The protocol version spoken with the Hub.
inline constexpr int kProtocolVersion = 1;
/// The helper's own version.
inline constexpr const char* kHelperVersion = "0.2.0";

}  // namespace pilotd
