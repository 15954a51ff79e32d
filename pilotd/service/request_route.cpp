// Line classification and request routing.
#include "pilotd/service/request_route.h"

#include "base/text/text.h"

namespace pilotd {

ClassifiedLine classifyLine(std::string_view line) {
  if (orv::text::trimSpaces(line).empty()) return {LineKind::blank, {}};
  auto request = orv::json::parseObject(line);
  if (!request) return {LineKind::badJson, {}};
  return {LineKind::request, std::move(*request)};
}

bool clearWaitsForAgentQueues(const RequestEnvelope& envelope) {
  return envelope.op == "clear_abort" && !envelope.actor;
}

Route routeRequest(const orv::json::Value& request, bool restartPending, const OpTable& ops) {
  const RequestEnvelope envelope = RequestEnvelope::fromJSON(request);
  const OpRow* row = ops.find(envelope.op);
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

  const std::optional<OpActor>& actor = envelope.actor;
  if (queue == OpQueue::actor || (envelope.op == "clear_abort" && actor)) {
    return {Path::actorQueue, actor ? actor->tag() : std::string(kNoActorTag)};
  }
  if (queue == OpQueue::previewOps) return {Path::previewQueue};
  return {Path::requestQueue, "", clearWaitsForAgentQueues(envelope)};
}

}  // namespace pilotd
