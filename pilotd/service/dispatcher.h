// The op dispatcher: turns one request into one result dictionary or one error.
//
// Only the status ops are here so far; the op table (desktop, background, preview and
// self-test ops, the screen-lock gate and the current settings) is the next piece. Every
// other op, resolve_app included, answers "ACTION_FAILED: unknown op '<op>'" until then.
#pragma once

#include "base/json/json.h"
#include "pilotd/service/helper_context.h"

namespace pilotd {

/// Runs one routed request on the queue the request loop chose; throws HelperError.
orv::json::Value handle(HelperContext& context, const orv::json::Value& request);

/// resolve_app, run on the concurrent read queue; throws HelperError.
orv::json::Value doResolveApp(HelperContext& context, const orv::json::Value& request);

}  // namespace pilotd
