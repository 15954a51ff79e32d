// Building reply dictionaries from an op's outcome.
#include "pilotd/service/reply.h"

#include <string>

namespace pilotd {

using orv::json::Value;

Value buildReply(const Value& id, const Value& result) {
  // Works on a copy, and sets id and ok afterwards so that they overwrite the op's own: {"id": 99,
  // "ok": false} answered for request 3 becomes id 3, ok true.
  Value reply = result.is_object() ? result : Value::object();
  reply["id"] = id;
  reply["ok"] = true;
  return reply;
}

Value buildReply(const Value& id, const HelperError& error) {
  Value reply{{"id", id}, {"ok", false}, {"error_code", error.code}, {"error", error.text}};
  if (!error.blockedHost.empty()) reply["blocked_host"] = error.blockedHost;
  if (!error.bundleId.empty()) reply["bundle_id"] = error.bundleId;
  if (!error.reason.empty()) reply["reason"] = error.reason;
  return reply;
}

Value buildReply(const Value& id, const std::exception_ptr& thrown) {
  std::string description = "unknown error";
  // Rethrowing a null exception_ptr is undefined, so it is answered before the try.
  if (!thrown) return buildReply(id, HelperError::failed(description));
  try {
    // Rethrowing recovers the type. HelperError is caught first, which keeps its code and optional
    // keys instead of reducing it to a text.
    std::rethrow_exception(thrown);
  } catch (const HelperError& error) {
    return buildReply(id, error);
  } catch (const std::exception& e) {
    description = e.what();
  } catch (...) {
  }
  return buildReply(id, HelperError::failed(description));
}

}  // namespace pilotd
