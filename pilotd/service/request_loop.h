// The server side of the Hub's JSON-line protocol: one reader answers malformed lines
// and the fast paths itself and routes every other request to a queue, where a work
// item runs it and writes exactly one reply.
//
// Queues: the one serial request queue ("orv.desktop.helper.requests"), the serial
// preview-ops queue, the concurrent read queue, and one serial queue per actor tag
// ("orv.desktop.helper.agent.<tag>", "-" for requests without an actor), made on demand
// and dropped when its last item has finished. Which op goes where is its row's
// `OpQueue` in the op table; detached ops run on the global pool and are answered when
// they end.
//
// Everything the loop calls outside itself (the dispatcher, the output line writer, the
// process exit, the parent check ...) is handed in as `Services`, so tests run the real
// routing, fences and replies in-process with their own handlers. Production wiring is
// in serve.cpp.
//
// Locks: `agentQueuesLock_` and `inFlightLock_` are never held together, never while an
// op runs, and never while a queue is waited for.
//
// The delayed restart exit runs on the loop's own timer thread, not on the pool: it is
// what ends a helper whose ops hang, so it must not wait for a pool thread they hold.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/dispatch/concurrent_queue.h"
#include "base/dispatch/dedicated_thread.h"
#include "base/dispatch/group.h"
#include "base/dispatch/mutex.h"
#include "base/dispatch/serial_queue.h"
#include "base/json/json.h"
#include "pilotd/core/abort_state.h"
#include "pilotd/core/op_table.h"
#include "pilotd/service/line_transport.h"
#include "pilotd/service/request_route.h"

namespace pilotd {

/// The request loop: reader, routing, queues, replies, and the ways it ends.
class RequestLoop : public std::enable_shared_from_this<RequestLoop> {
 public:
  /// An op: returns its result dictionary or throws (HelperError or anything else).
  using Op = std::function<orv::json::Value(const orv::json::Value& request)>;

  /// What the loop calls outside itself. Every member must be set.
  struct Services {
    /// Writes one protocol line (emit); called from any thread.
    std::function<void(const orv::json::Value& line)> emit;
    /// Writes one log line (logErr).
    std::function<void(std::string_view message)> logErr;
    /// Where each op runs; outlives the loop.
    const OpTable* ops = nullptr;
    /// The dispatcher: runs every request on the queue its route chose.
    Op handle;
    /// True once a stalled capture asked for a fresh helper; stays true.
    std::function<bool()> restartRequested;
    /// True once the process that started pilotd is gone.
    std::function<bool()> parentGone;
    /// Ends the process with this status (flushing first); returns only in tests.
    std::function<void(int status)> exitProcess;
    /// The process's abort flags: end of input with the parent gone sets the global one.
    std::shared_ptr<AbortState> abortState;
    /// How long the restart exit waits for requests still running.
    orv::dispatch::Duration restartExitDelay = std::chrono::seconds(5);
  };

  /// A loop with its queues made and nothing read yet.
  static std::shared_ptr<RequestLoop> create(Services services);

  /// The reader: handles each line of the source until its end, then drains the queues
  /// and ends the process with status 0 (at once with the global abort set when the
  /// parent is already gone). Returns only when `exitProcess` does.
  void run(LineSource& source);

  /// The restart exit: status 3 at once when no routed request is left, else one
  /// delayed exit after `restartExitDelay`, or at once when a later item finishes last.
  void exitForRestartIfIdle();

  /// Labels of the actor queues that exist now, for tests and diagnostics.
  [[nodiscard]] std::vector<std::string> agentQueueLabels() const;

 private:
  struct AgentQueue {
    std::shared_ptr<orv::dispatch::SerialQueue> queue;
    std::int64_t pending = 0;
  };
  using Fence = std::vector<std::shared_ptr<orv::dispatch::SerialQueue>>;

  explicit RequestLoop(Services services);

  void readLine(std::string_view line);
  void route(orv::json::Value request, const Route& route);
  // A detached op on the global pool; the end of input waits for its reply.
  void runDetached(orv::json::Value request);
  // The work item of a routed request, on its queue.
  void runRouted(const orv::json::Value& request, const std::string& tag, const Fence& fence);
  void endOfInput();
  // queue(for:): the tag's queue, made on demand, with one more pending item.
  std::shared_ptr<orv::dispatch::SerialQueue> queueFor(const std::string& tag);
  void agentItemDone(const std::string& tag);
  // Runs an op and writes the reply built from its outcome.
  void answer(const orv::json::Value& request, const std::function<orv::json::Value()>& op);

  const Services services_;
  const std::shared_ptr<orv::dispatch::SerialQueue> requestQueue_;
  const std::shared_ptr<orv::dispatch::SerialQueue> previewQueue_;
  const std::shared_ptr<orv::dispatch::ConcurrentQueue> readQueue_;
  const std::shared_ptr<orv::dispatch::DedicatedThread> timerThread_;
  orv::dispatch::Group detached_;

  mutable orv::Mutex agentQueuesLock_;
  std::map<std::string, AgentQueue, std::less<>> agentQueues_ GUARDED_BY(agentQueuesLock_);

  orv::Mutex inFlightLock_;
  std::int64_t inFlight_ GUARDED_BY(inFlightLock_) = 0;
  bool exitScheduled_ GUARDED_BY(inFlightLock_) = false;
};

/// serve(): a loop over `source` whose reader runs on a new detached thread from now on.
std::shared_ptr<RequestLoop> serve(RequestLoop::Services services,
                                   std::unique_ptr<LineSource> source);

/// The reply to a line that is not a JSON object; it carries no "id".
orv::json::Value badJsonReply();

}  // namespace pilotd
