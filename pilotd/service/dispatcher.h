// The op dispatcher: turns one request into one result dictionary or one error.
//
// `handle` looks the op up in the context's op table, then, in order: refuses the rows
// that the screen lock gates while it holds; runs a background op on its actor's queue
// with an operation context, bracketed by the activation tripwire; runs the ops of the
// preview, read, reader and detached queues as they are; and runs every op of the
// request queue with the request's actor tag and URL policy installed as the current
// settings for exactly the length of the op (each put back on every way out, in the
// reverse order); such an op reads its allowed apps from its own request. A name the table does not
// hold, and a self-test op while the self-test setting is off, is an unknown op.
#pragma once

#include "base/json/json.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// Runs one request on the queue the request loop chose. Throws HelperError, or
/// whatever else a handler let through (the request loop answers it as ACTION_FAILED).
orv::json::Value handle(HelperContext& context, const orv::json::Value& request);

}  // namespace pilotd
