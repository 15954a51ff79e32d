// Facts about the operating system and the user's login session.
#pragma once

#include <optional>

#include "base/json/json.h"

namespace orv::desktop {

/// NSProcessInfo.operatingSystemVersion.
struct OSVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  [[nodiscard]] virtual OSVersion osVersion() const = 0;
  /// CGSessionCopyCurrentDictionary as a JSON object with the system's own keys
  /// ("CGSSessionScreenIsLocked", "kCGSSessionOnConsoleKey", ...) and value types; none
  /// when the call gives nothing.
  [[nodiscard]] virtual std::optional<orv::json::Value> sessionDictionary() const = 0;
};

}  // namespace orv::desktop
