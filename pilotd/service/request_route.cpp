// Line classification and request routing.
#include "pilotd/service/request_route.h"

#include "base/text/text.h"
#include "pilotd/core/actor.h"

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

Route routeRequest(const orv::json::Value& request, bool restartPending, const OpTable& ops) {
  const std::string op = opName(request);
  const OpRow* row = ops.find(op);
  const OpQueue queue = row != nullptr ? row->queue : OpQueue::request;

  switch (queue) {
    case OpQueue::reader:
      return {Path::reader};
    case OpQueue::read:
      return {Path::readQueue};
    case OpQueue::detached:
      return {Path::detached};
    case OpQueue::actor:
    case OpQueue::previewOps:
    case OpQueue::request:
      break;
  }
  if (restartPending) return {Path::refuseRestarting};

  const std::optional<OpActor> actor = opActor(request);
  if (queue == OpQueue::actor || (op == "clear_abort" && actor)) {
    return {Path::actorQueue, actor ? actor->tag() : std::string(kNoActorTag)};
  }
  if (queue == OpQueue::previewOps) return {Path::previewQueue};
  return {Path::requestQueue, "", clearWaitsForAgentQueues(request)};
}

}  // namespace pilotd
