// The errors that tell the agent an app is off limits or not allowed. In every text a
// missing bundle id is written "no bundle id" and a missing name is replaced by that
// bundle id text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pilotd/core/helper_error.h"
#include "pilotd/core/op_context.h"
#include "platform/desktop/workspace.h"

namespace pilotd {

/// The app's bundle id, or "no bundle id".
std::string bundleIdText(const orv::desktop::RunningApp& app);
/// The app's localized name, or its bundle id text.
std::string appNameText(const orv::desktop::RunningApp& app);

/// APP_DENIED for a running app; carries its bundle id (empty when it has none).
HelperError deniedError(const orv::desktop::RunningApp& app);
/// APP_DENIED from a name and a bundle id text; carries no bundle id.
HelperError deniedError(std::string_view name, std::string_view bundleId);

/// APP_NOT_ALLOWED naming the allowed apps when `allowed` is a non-empty set, else the
/// wording that asks for focus_app first; carries no bundle id.
HelperError notAllowedText(const orv::desktop::RunningApp& app,
                           const std::optional<BundleIdSet>& allowed);
/// `notAllowedText` with the app's bundle id in its bundleId field.
HelperError notAllowedError(const orv::desktop::RunningApp& app,
                            const std::optional<BundleIdSet>& allowed);

/// APP_NOT_ALLOWED after an op: the front app changed to one that is not allowed.
HelperError driftError(const orv::desktop::RunningApp& app);

}  // namespace pilotd
