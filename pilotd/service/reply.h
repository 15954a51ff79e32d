// The reply line of a request: its id, then the op's result or its error.
#pragma once

#include <exception>

#include "base/json/json.h"
#include "pilotd/core/helper_error.h"

namespace pilotd {

/// A success reply: the result's keys, then "id" and "ok": true, which win over keys of
/// the same name in the result. A result that is not an object adds nothing.
orv::json::Value buildReply(const orv::json::Value& id, const orv::json::Value& result);

/// An error reply: "id", "ok": false, "error_code", "error", and "blocked_host",
/// "bundle_id" and "reason" when not empty.
orv::json::Value buildReply(const orv::json::Value& id, const HelperError& error);

/// The reply of an op that threw: a HelperError as above; any other error as
/// ACTION_FAILED with "ACTION_FAILED: " and the error's description.
orv::json::Value buildReply(const orv::json::Value& id, const std::exception_ptr& thrown);

}  // namespace pilotd
