// Actors: the agent that sent a request, and the short tag that names its queue, its
// abort mark, its snapshot store and its element refs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"

namespace pilotd {

/// The agent behind a request; `id` is never empty.
struct OpActor {
  std::string id;

  /// The actor's tag, `actorTag(id)`.
  [[nodiscard]] std::string tag() const;
};

/// "a" + the 32-bit FNV-1a hash of the id's bytes, modulo 36^5, in lower-case base 36
/// without padding ("agent-1" -> "a2qe1s", "agent-6" -> "anlwl"). Different ids may
/// share a tag; colliding agents then share a queue and an abort mark.
std::string actorTag(std::string_view id);

/// The request's "actor" when it is an object whose "id" is a non-empty string;
/// nullopt for anything else, so a malformed actor never fails a request.
std::optional<OpActor> opActor(const orv::json::Value& request);

}  // namespace pilotd
