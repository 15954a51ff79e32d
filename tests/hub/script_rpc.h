// What the Hub does with a scriptlet run's desktop calls: each rpc line becomes the
// pilotd request of the op it stands for (the script's method names are its own, such
// as axSnapshot and typeText; pilotd's are ax_snapshot and type), and pilotd's reply
// becomes the reply line's "result" or "error".
#pragma once

#include <optional>

#include "base/json/json.h"

namespace orv::test {

/// The pilotd request for one rpc line: its op, the params under pilotd's key names,
/// the rpc's id and `allowedBundleIds`. nullopt for a method the Hub does not know.
std::optional<json::Value> pilotdRequestFor(const json::Value& rpc,
                                            const json::Value& allowedBundleIds);

/// A pilotd reply as the body of the reply line to scriptlet: {"result": the reply
/// without "id" and "ok"} or {"error": {"code": error_code, "message": error}}.
json::Value scriptReplyFor(const json::Value& pilotdReply);

}  // namespace orv::test
