// The pairing self-test ops, which answer only while the self-test setting is on:
// `pairing_verdict` pins the pure rules; `pairing_selftest_show` shows a self-test panel
// (its buttons decide nothing) that closes itself 5 seconds later,
// `pairing_selftest_state` reads it, `pairing_selftest_click_allow` aims the agent's own
// click path at its Allow button (a dry run through the pointer checks, or a real
// click when the panel is topmost there), `pairing_selftest_post_event` posts an
// in-process click at its Deny button; `pairing_selftest_live` runs one real prompt
// with a chosen timeout.
//
// They run on the serial request queue and block it (the live one for up to its
// timeout); every panel read or write goes to the main thread. The self-test prompt is
// never reserved and is touched only from the request queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/json/json.h"
#include "pilotd/confinement/pointer_ops.h"
#include "pilotd/consent/pairing_service.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// A window under a point: its number (0 when it has none) and owner name.
struct TopmostWindow {
  orv::desktop::WindowId number = 0;
  std::string owner;
};

/// `topmostWindowAt`: the first on-screen window, front to back, whose bounds hold the
/// point (global top-left points), whose alpha is above 0.01 and whose owner is not
/// "Window Server"; none when there is none or the list cannot be read.
std::optional<TopmostWindow> topmostWindowAt(const orv::desktop::WindowList& windows,
                                             orv::desktop::Point point);

/// Runs one op of the protocol as the dispatcher does.
using HandleRequest = std::function<orv::json::Value(const orv::json::Value& request)>;

/// Adds the six pairing self-test rows, over the process's pairing service and pointer
/// environment; `handle` runs the agent's click of `pairing_selftest_click_allow`.
void registerPairingSelfTestOps(HelperContext& context, std::shared_ptr<PairingService> service,
                                std::shared_ptr<PointerEnv> pointer, HandleRequest handle);

}  // namespace pilotd
