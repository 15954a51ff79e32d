// The session lock rule and its two readers.
#include "pilotd/core/screen_lock.h"

namespace pilotd {

// Decides whether the session is locked from its dictionary and, where wanted, the front app. The
// rule works on plain inputs, while the two readers fetch the live values. The error is built
// once, on first use, and shared by reference.
const HelperError& screenLockedError() {
  static const HelperError error(
      ErrorCode::screenLocked,
      "SCREEN_LOCKED: the screen is locked; stop and report back to the parent agent. Don't "
      "search menus or focus apps.");
  return error;
}

bool sessionLocked(const orv::json::Value* session, const std::string* frontmostBundle) {
  if (session != nullptr) {
    // An empty optional equals neither true nor false, so a missing or mistyped key falls through
    // to the next test.
    if (orv::json::getBool(*session, "CGSSessionScreenIsLocked") == true) return true;
    if (orv::json::getBool(*session, "kCGSSessionOnConsoleKey") == false) return true;
  }
  return frontmostBundle != nullptr && *frontmostBundle == kLoginWindowBundleId;
}

bool sessionScreenLocked(const orv::desktop::SystemInfo& system) {
  const std::optional<orv::json::Value> session = system.sessionDictionary();
  return sessionLocked(session ? &*session : nullptr, nullptr);
}

bool screenLocked(const orv::desktop::Desktop& desktop) {
  // The session is asked first, so a locked one is answered without a workspace query.
  if (sessionScreenLocked(desktop.system)) return true;
  const std::optional<orv::desktop::RunningApp> front = desktop.workspace.frontmostApp();
  return front && front->bundleId == kLoginWindowBundleId;
}

}  // namespace pilotd
