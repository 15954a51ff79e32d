// The request loop: the reader, its fast paths, routing, work items and exits.
#include "pilotd/service/request_loop.h"

#include <exception>
#include <thread>
#include <utility>

#include "base/dispatch/pool.h"
#include "base/dispatch/timer.h"
#include "pilotd/core/helper_error.h"
#include "pilotd/service/reply.h"

namespace pilotd {
namespace {

constexpr std::string_view kAgentQueuePrefix = "orv.desktop.helper.agent.";

}  // namespace

// Carries no "id" key at all, unlike a request without an id, which is answered with "id":null:
// here no request was read that an id could come from. Over-long lines get the same reply.
orv::json::Value badJsonReply() {
  const HelperError error = HelperError::failed("bad json");
  return {{"ok", false}, {"error_code", error.code}, {"error", error.text}};
}

std::shared_ptr<RequestLoop> serve(RequestLoop::Services services,
                                   std::unique_ptr<LineSource> source) {
  // The reader thread holds its own reference to the loop and owns the source, so both stay alive
  // even if the caller drops the returned pointer.
  auto loop = RequestLoop::create(std::move(services));
  // Detached: the process ends through exitProcess, never by joining the reader.
  std::thread([loop, source = std::move(source)] { loop->run(*source); }).detach();
  return loop;
}

std::shared_ptr<RequestLoop> RequestLoop::create(Services services) {
  // Queued work calls shared_from_this(), which needs the loop to be owned by a shared_ptr from
  // the start.
  return std::shared_ptr<RequestLoop>(new RequestLoop(std::move(services)));
}

// Preview ops have a serial queue of their own, so they and the request queue's ops do not wait
// for each other. Timers get a dedicated thread, so the delayed restart exit can fire while ops
// hold up the queues.
RequestLoop::RequestLoop(Services services)
    : services_(std::move(services)),
      requestQueue_(orv::dispatch::SerialQueue::create("orv.desktop.helper.requests")),
      previewQueue_(orv::dispatch::SerialQueue::create("orv.desktop.helper.preview-ops")),
      readQueue_(orv::dispatch::ConcurrentQueue::create("orv.desktop.helper.read")),
      timerThread_(orv::dispatch::DedicatedThread::create("orv.desktop.helper.timers")) {}

void RequestLoop::run(LineSource& source) {
  while (auto line = source.readLine()) {
    if (line->overLong) {
      services_.logErr("dropped a request line over " + std::to_string(kMaxRequestLine) + " bytes");
      services_.emit(badJsonReply());
      continue;
    }
    readLine(line->text);
  }
  endOfInput();
}

void RequestLoop::readLine(std::string_view line) {
  ClassifiedLine classified = classifyLine(line);
  switch (classified.kind) {
    case LineKind::blank:
      return;
    case LineKind::badJson:
      services_.emit(badJsonReply());
      return;
    case LineKind::request:
      break;
  }
  orv::json::Value& request = classified.request;
  // The restart flag is sampled once for each line, as it is read. Requests already queued by then
  // are not refused; they run unless the process exits first.
  const Route r = routeRequest(request, services_.restartRequested(), *services_.ops);
  switch (r.path) {
    case Path::reader:
      // Runs on the reading thread: the next line is not read until this reply is out.
      answer(request, [&] { return services_.handle(request); });
      return;
    case Path::readQueue:
      // The item may run after this function has returned, so it owns the request and keeps the
      // loop alive through self.
      readQueue_->async([self = shared_from_this(), request = std::move(request)] {
        self->answer(request, [&] { return self->services_.handle(request); });
      });
      return;
    case Path::detached:
      runDetached(std::move(request));
      return;
    case Path::refuseRestarting:
      services_.emit(
          buildReply(RequestEnvelope::fromJSON(request).id,
                     HelperError::failed("the desktop helper is restarting; retry the action")));
      return;
    case Path::actorQueue:
    case Path::previewQueue:
    case Path::requestQueue:
      route(std::move(request), r);
      return;
  }
}

void RequestLoop::runDetached(orv::json::Value request) {
  // Entered before the item is queued. Entering inside it would let endOfInput's wait pass while
  // the op had not yet begun.
  detached_.enter();
  orv::dispatch::global()->async([self = shared_from_this(), request = std::move(request)] {
    self->answer(request, [&] { return self->services_.handle(request); });
    // Left only after answer has emitted, so that wait covers the reply as well as the op.
    self->detached_.leave();
  });
}

void RequestLoop::route(orv::json::Value request, const Route& r) {
  Fence fence;
  // The fence is fixed now, not when the request runs: an actor queue created later is not waited
  // for. It holds the queues themselves, so one whose entry is erased meanwhile can still be
  // waited on.
  if (r.fence) {
    orv::MutexLock lock(agentQueuesLock_);
    for (const auto& [tag, entry] : agentQueues_) fence.push_back(entry.queue);
  }
  {
    orv::MutexLock lock(inFlightLock_);
    // Counted before queueing, so waiting items count too. Otherwise an op that finishes could see
    // 0 and exit while another still sits on a queue.
    ++inFlight_;
  }
  std::shared_ptr<orv::dispatch::SerialQueue> queue;
  switch (r.path) {
    case Path::actorQueue:
      queue = queueFor(r.tag);
      break;
    case Path::previewQueue:
      queue = previewQueue_;
      break;
    default:
      queue = requestQueue_;
      break;
  }
  // Empty for the preview and request queues, which tells runRouted that there is no agent entry
  // to count down.
  const std::string tag = r.path == Path::actorQueue ? r.tag : "";
  queue->async([self = shared_from_this(), request = std::move(request), tag,
                fence = std::move(fence)] { self->runRouted(request, tag, fence); });
}

void RequestLoop::runRouted(const orv::json::Value& request, const std::string& tag,
                            const Fence& fence) {
  // An empty block on each queue returns once every item that was on it when the
  // request was read has finished. Actor queues never wait for this queue: no cycle.
  for (const auto& queue : fence) queue->sync([] {});
  answer(request, [&] { return services_.handle(request); });
  {
    // The count drops only once the reply is out, and before the idle check below. An op that
    // still counted itself there would never see 0.
    orv::MutexLock lock(inFlightLock_);
    --inFlight_;
  }
  if (services_.restartRequested()) exitForRestartIfIdle();
  if (!tag.empty()) agentItemDone(tag);
}

// Emits one reply whether op returns or throws: a throw skips the success reply, and the catch
// builds the error reply under the same id.
void RequestLoop::answer(const orv::json::Value& request,
                         const std::function<orv::json::Value()>& op) {
  const orv::json::Value id = RequestEnvelope::fromJSON(request).id;
  orv::json::Value reply;
  try {
    reply = buildReply(id, op());
  } catch (...) {
    reply = buildReply(id, std::current_exception());
  }
  services_.emit(reply);
}

std::shared_ptr<orv::dispatch::SerialQueue> RequestLoop::queueFor(const std::string& tag) {
  orv::MutexLock lock(agentQueuesLock_);
  // A new tag gets an entry with a null queue, which the next test fills in. Tag "a1" is labelled
  // "orv.desktop.helper.agent.a1".
  AgentQueue& entry = agentQueues_[tag];
  if (!entry.queue) {
    entry.queue = orv::dispatch::SerialQueue::create(std::string(kAgentQueuePrefix) + tag);
  }
  // Raised under the same lock as the lookup, so agentItemDone cannot erase the entry before the
  // caller has queued its item. With two items pending, the first to finish leaves 1 and the
  // second erases the entry.
  ++entry.pending;
  return entry.queue;
}

void RequestLoop::agentItemDone(const std::string& tag) {
  orv::MutexLock lock(agentQueuesLock_);
  auto it = agentQueues_.find(tag);
  if (it == agentQueues_.end()) return;
  // The queue object outlives its entry while its last item returns; a later request
  // for the tag makes a new queue under the same label.
  if (--it->second.pending < 1) agentQueues_.erase(it);
}

std::vector<std::string> RequestLoop::agentQueueLabels() const {
  // Lists only tags with unfinished work, since an entry goes with its last item.
  orv::MutexLock lock(agentQueuesLock_);
  std::vector<std::string> labels;
  labels.reserve(agentQueues_.size());
  for (const auto& [tag, entry] : agentQueues_) labels.push_back(entry.queue->label());
  return labels;
}

void RequestLoop::exitForRestartIfIdle() {
  std::int64_t inFlight = 0;
  bool alreadyScheduled = false;
  {
    // Reading and setting the flag under one lock means that, of several ops finishing together,
    // only one finds it false and starts the timer.
    orv::MutexLock lock(inFlightLock_);
    inFlight = inFlight_;
    alreadyScheduled = exitScheduled_;
    exitScheduled_ = true;
  }
  // Tested before alreadyScheduled, so the last op to finish exits at once even while a delayed
  // exit is pending. With two others still running, the first to finish starts the timer and the
  // last does not wait for it.
  if (inFlight == 0) {
    services_.logErr("exiting so the Hub restarts a fresh helper (capture stalled)");
    services_.exitProcess(3);
    return;
  }
  if (alreadyScheduled) return;
  // The way out when an op never finishes: after restartExitDelay the process ends, whatever the
  // count says.
  orv::dispatch::after(services_.restartExitDelay, timerThread_, [self = shared_from_this()] {
    self->services_.logErr(
        "exiting so the Hub restarts a fresh helper (capture stalled; "
        "ops still running)");
    self->services_.exitProcess(3);
  });
}

void RequestLoop::endOfInput() {
  if (services_.parentGone()) {
    // Nobody is left to read replies: stop whatever runs and leave at once.
    services_.abortState->setAborted(true);
    services_.exitProcess(0);
    return;
  }
  // run comes here after the last line, so no further request is routed and an empty block returns
  // once the work ahead of it is done.
  requestQueue_->sync([] {});
  previewQueue_->sync([] {});
  // Items on the read queue run side by side, so an ordinary block could return while others still
  // run; a barrier waits for those before it.
  readQueue_->barrierSync([] {});
  Fence agents;
  {
    // Copied so that the lock is free during the waits. A finishing item takes it in
    // agentItemDone, and waiting for that item with the lock held would deadlock.
    orv::MutexLock lock(agentQueuesLock_);
    for (const auto& [tag, entry] : agentQueues_) agents.push_back(entry.queue);
  }
  for (const auto& queue : agents) queue->sync([] {});
  // A detached op (a pairing prompt waiting for the user) still owes its reply.
  detached_.wait();
  // Status 0 marks a normal end, apart from the 3 of a restart exit.
  services_.exitProcess(0);
}

}  // namespace pilotd
