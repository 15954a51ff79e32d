// The op dispatcher: turns one request into one result dictionary or one error.
//
// `handle`, in order: the screen-lock gate over the desktop and background ops; the
// background ops on their actor's queue with an operation context, bracketed by the
// activation tripwire; the preview ops; an actor's `clear_abort`; and every other op as a
// foreground op, run with the request's actor tag, allowed apps and URL policy installed
// as the current settings for exactly the length of the op (reset on every way out, in
// the reverse order). Foreground ops are looked up in one table, in a fixed order: the
// status and control ops are answered here, the rest by the handlers their subsystems
// registered in `HelperContext::ops`.
#pragma once

#include <string_view>

#include "base/json/json.h"
#include "pilotd/service/helper_context.h"
#include "pilotd/service/op_context.h"

namespace pilotd {

/// Runs one routed request on the queue the request loop chose. Throws HelperError, or
/// whatever else a handler let through (the request loop answers it as ACTION_FAILED).
orv::json::Value handle(HelperContext& context, const orv::json::Value& request);

/// Runs one background op inside the activation tripwire's bracket; called by `handle`.
orv::json::Value handleBackground(HelperContext& context, std::string_view op,
                                  const orv::json::Value& request, const OpContext& opContext);

/// resolve_app, run on the concurrent read queue: app lookup's `doResolveApp` over the
/// helper's desktop; throws HelperError.
orv::json::Value doResolveApp(HelperContext& context, const orv::json::Value& request);

}  // namespace pilotd
