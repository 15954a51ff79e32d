// The dispatcher's status ops; every other op is unknown until its handler exists.
#include "pilotd/service/dispatcher.h"

#include <string>

#include "pilotd/service/helper_error.h"
#include "pilotd/service/probe_info.h"

namespace pilotd {
namespace {

HelperError unknownOp(const std::string& op) {
  return HelperError::failed("unknown op '" + op + "'");
}

}  // namespace

orv::json::Value handle(HelperContext& context, const orv::json::Value& request) {
  const std::string op = orv::json::getString(request, "op").value_or("");
  if (op == "probe" || op == "status") {
    return probeInfo(context.desktop, /*checkTCC=*/true, MonitorState{});
  }
  throw unknownOp(op);
}

orv::json::Value doResolveApp(HelperContext& /*context*/, const orv::json::Value& /*request*/) {
  throw unknownOp("resolve_app");
}

}  // namespace pilotd
