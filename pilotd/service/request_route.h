// The request loop's decisions as pure functions: what a line is, and where a request
// goes. No queues, no threads, no output here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "pilotd/core/op_table.h"
#include "pilotd/protocol/requests.h"

namespace pilotd {

/// The tag that requests without an actor share for their actor queue.
inline constexpr std::string_view kNoActorTag = "-";

/// What one input line is.
enum class LineKind {
  blank,    ///< empty once space separators and tabs are trimmed: no reply
  badJson,  ///< not a JSON object: the "bad json" reply, without "id"
  request,  ///< a request object
};

struct ClassifiedLine {
  LineKind kind;
  orv::json::Value request;  ///< the object, for `LineKind::request`
};

/// Classifies one line (its line ending already removed). The untrimmed line is parsed.
ClassifiedLine classifyLine(std::string_view line);

/// Where a request goes.
enum class Path {
  reader,            ///< run and answered on the reader thread (`OpQueue::reader`)
  readQueue,         ///< the concurrent read queue, outside the in-flight count
  detached,          ///< a global queue, answered when it ends (`OpQueue::detached`)
  refuseRestarting,  ///< a restart is pending: refused on the reader
  actorQueue,        ///< the serial queue of `Route::tag`
  previewQueue,      ///< the preview-ops queue
  requestQueue,      ///< the one request queue
};

struct Route {
  Path path;
  /// Path::actorQueue: the actor's tag, or kNoActorTag. Empty otherwise.
  std::string tag;
  /// The work item first waits for every actor queue that exists when it is routed.
  bool fence = false;
};

/// A `clear_abort` without an actor: it runs only after every actor queue that existed
/// when it was read has drained.
bool clearWaitsForAgentQueues(const RequestEnvelope& envelope);

/// The route of a parsed request by its op's row in `ops` (a name the table does not
/// hold goes to the request queue, whose dispatcher answers it). `restartPending`
/// refuses everything that would be queued; the fast paths are still taken.
Route routeRequest(const orv::json::Value& request, bool restartPending, const OpTable& ops);

}  // namespace pilotd
