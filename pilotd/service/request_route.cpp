// Line classification and request routing.
#include "pilotd/service/request_route.h"

#include "base/text/text.h"
#include "pilotd/preview/preview_ops.h"
#include "pilotd/service/actor.h"

namespace pilotd {
namespace {

// "op" when it is a string; anything else routes as the empty op.
std::string opName(const orv::json::Value& request) {
  return orv::json::getString(request, "op").value_or("");
}

}  // namespace

ClassifiedLine classifyLine(std::string_view line) {
  if (orv::text::trimSpaces(line).empty()) return {LineKind::blank, {}};
  auto request = orv::json::parseObject(line);
  if (!request) return {LineKind::badJson, {}};
  return {LineKind::request, std::move(*request)};
}

bool clearWaitsForAgentQueues(const orv::json::Value& request) {
  return opName(request) == "clear_abort" && !opActor(request);
}

Route routeRequest(const orv::json::Value& request, bool restartPending) {
  const std::string op = opName(request);
  const std::optional<OpActor> actor = opActor(request);

  if (op == "abort") return {Path::abort, actor ? actor->tag() : ""};
  if (op == "pairing_prompt") return {Path::pairingPrompt, ""};
  if (op == "resolve_app") return {Path::resolveApp, ""};
  if (op == "preview_stop" || op == "preview_keyframe") return {Path::previewOnReader, ""};
  if (restartPending) return {Path::refuseRestarting, ""};

  if (backgroundOps().contains(op) || (op == "clear_abort" && actor)) {
    return {Path::actorQueue, actor ? actor->tag() : std::string(kNoActorTag)};
  }
  const bool fence = clearWaitsForAgentQueues(request);
  if (previewOps().contains(op)) return {Path::previewQueue, "", fence};
  return {Path::requestQueue, "", fence};
}

}  // namespace pilotd
