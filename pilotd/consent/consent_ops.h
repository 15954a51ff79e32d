// What the request service needs of the consent panels: the pairing prompt it hands
// requests to, the permission-guide mode, and the self-test ops it dispatches.
//
// The panels themselves are not built yet. Until they are, a pairing prompt is answered
// (once, later, as the real one would be) with "ACTION_FAILED: unknown op
// 'pairing_prompt'", the self-test ops are unknown ops, and the perm-guide mode exits 2.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// Takes a pairing_prompt request and returns at once; exactly one reply line carrying
/// the request's "id" is written later, from a global queue.
void startPairingPrompt(const orv::json::Value& request);

/// The perm-guide mode with the arguments after the mode word; never returns.
[[noreturn]] void runPermGuide(const orv::desktop::Desktop& desktop,
                               std::span<const std::string> args);

/// The pairing self-test op names.
bool isPairingOp(std::string_view op);
/// Runs a pairing self-test op; throws HelperError.
orv::json::Value handlePairingOp(const orv::json::Value& request, std::string_view op);

/// True only for "perm_guide_verdict".
bool isPermGuideOp(std::string_view op);
/// Runs the permission-guide self-test op; throws HelperError.
orv::json::Value handlePermGuideOp(const orv::json::Value& request, std::string_view op);

}  // namespace pilotd
