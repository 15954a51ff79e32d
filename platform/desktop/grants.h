// The privacy grants of the running process (TCC), shaped like the system's checks.
#pragma once

namespace orv::desktop {

class Grants {
 public:
  virtual ~Grants() = default;
  /// AXIsProcessTrusted: may this process use the Accessibility API on other apps.
  [[nodiscard]] virtual bool accessibilityTrusted() const = 0;
  /// CGPreflightScreenCaptureAccess: may it capture the screen; asks the user nothing.
  [[nodiscard]] virtual bool screenCapturePreflight() const = 0;
  /// CGPreflightListenEventAccess: may it listen to input events with an event tap.
  [[nodiscard]] virtual bool listenEventPreflight() const = 0;
};

}  // namespace orv::desktop
