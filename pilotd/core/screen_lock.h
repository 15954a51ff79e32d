// Whether the user's session is locked. Ops that act on the desktop are refused then,
// and previews black out.
#pragma once

#include <optional>
#include <string>

#include "base/json/json.h"
#include "pilotd/core/helper_error.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// The bundle id of the login window, which is frontmost while the screen is locked.
inline constexpr const char* kLoginWindowBundleId = "com.apple.loginwindow";

/// The SCREEN_LOCKED error; no reason, bundle id or host.
const HelperError& screenLockedError();

/// The lock rule: the session's "CGSSessionScreenIsLocked" is the boolean true, or its
/// "kCGSSessionOnConsoleKey" is the boolean false (another user's session is on the
/// console), or the front bundle is the login window. A missing key, or a value that is
/// not a boolean, decides nothing.
bool sessionLocked(const orv::json::Value* session, const std::string* frontmostBundle);

/// The rule on the current session dictionary alone; asks nothing of the workspace.
bool sessionScreenLocked(const orv::desktop::SystemInfo& system);

/// `sessionScreenLocked`, or else whether the frontmost app is the login window.
bool screenLocked(const orv::desktop::Desktop& desktop);

}  // namespace pilotd
