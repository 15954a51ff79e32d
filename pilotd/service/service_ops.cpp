// The service's own ops.
#include "pilotd/service/service_ops.h"

#include <algorithm>
#include <chrono>

#include "pilotd/core/status_info.h"
#include "pilotd/service/probe_info.h"

namespace pilotd {
namespace {

using orv::json::Value;

// `wait`: the sleep of a request without a readable "ms", and the longest one.
constexpr std::int64_t kWaitDefaultMs = 500;
// Bounds how long one `wait` can hold up the requests queued behind it.
constexpr std::int64_t kWaitMaxMs = 10000;

// `clear_abort`: an actor's own mark on its queue, else the global flag (after the
// fence of the request loop).
Value clearAbortOp(HelperContext& context, const ServiceRequest& request) {
  // Clears one mark and leaves the other: an actor's request does not lift a global abort, nor
  // does the global one touch an actor's mark.
  if (request.actor) {
    const std::string tag = request.actor->tag();
    context.abortState->setActorAborted(tag, false);
    return {{"aborted", false}, {"actor_tag", tag}};
  }
  context.abortState->setAborted(false);
  return {{"aborted", false}};
}

Value armTakeoverOp(HelperContext& context, const ServiceRequest& request) {
  const bool armed = request.armed;
  // Disarming leaves the monitor as it is. The event tap is tried only when arming and
  // ensureTakeoverMonitor answers false.
  if (armed && !context.takeoverMonitor->ensureTakeoverMonitor()) {
    context.takeoverMonitor->upgradeToEventTap();
  }
  // Read before the lock is taken, so `stateLock` is not held during a desktop call.
  const std::optional<orv::desktop::Point> pointer = context.desktop.pointer.location();
  {
    // The three fields change under one lock, so a reader that holds it can't see `armed` beside
    // an older position or time.
    orv::MutexLock hold(context.takeover.stateLock);
    context.takeover.armed = armed;
    context.takeover.lastMousePos = pointer;
    // The takeover monitor and the pairing prompt measure their grace times from here.
    context.takeover.lastInjectEnd = context.desktop.clock.now();
  }
  return {{"armed", armed}};
}

Value cursorOp(HelperContext& context) {
  // Without a pointer location the reply holds a default Point, not an error.
  const orv::desktop::Point at = context.desktop.pointer.location().value_or(orv::desktop::Point{});
  return {{"x", at.x}, {"y", at.y}};
}

Value waitOp(HelperContext& context, const ServiceRequest& request) {
  // No "ms" sleeps 500, -5 becomes 0 and 60000 becomes 10000.
  const std::int64_t ms =
      std::clamp(request.ms.value_or(kWaitDefaultMs), std::int64_t{0}, kWaitMaxMs);
  context.desktop.clock.sleepFor(std::chrono::milliseconds(ms));
  return Value::object();
}

Value statsOp(HelperContext& context) {
  // Each figure is read by itself, so together they are not a snapshot of one moment.
  return {{"injected_events", context.inputCounters.injected.load()},
          {"dropped_after_abort", context.inputCounters.droppedAfterAbort.load()},
          {"aborted", context.abortState->isAborted()}};
}

}  // namespace

// Takes only the abort state, so it can be called without a whole context. "actor_tag" is in the
// reply only when the request names an actor.
Value doAbort(AbortState& state, const ServiceRequest& request) {
  Value result{{"aborted", true}};
  if (request.actor) {
    const std::string tag = request.actor->tag();
    state.setActorAborted(tag, true);
    result["actor_tag"] = tag;
  } else {
    state.setAborted(true);
  }
  return result;
}

void registerServiceOps(HelperContext& context, Value probeContributions) {
  // The handlers stay in the table after this function returns, so they copy this pointer; the
  // context must outlive them.
  HelperContext* c = &context;
  const auto request = [&](const char* name, ForegroundHandler run) {
    context.ops.add({.name = name, .queue = OpQueue::request, .foreground = std::move(run)});
  };
  // Wraps an op that wants a parsed ServiceRequest. `c` and `run` are captured by value because
  // references to these locals would dangle once the op is called.
  const auto typed = [&](const char* name, Value (*run)(HelperContext&, const ServiceRequest&)) {
    request(name, [c, run](const Value& r) { return run(*c, ServiceRequest::fromJSON(r)); });
  };
  // The one op here on the reader queue: on the request queue an abort could sit behind a `wait`
  // for up to 10 s.
  context.ops.add({.name = "abort", .queue = OpQueue::reader, .foreground = [c](const Value& r) {
                     return doAbort(*c->abortState, ServiceRequest::fromJSON(r));
                   }});
  // `facts` is fixed at registration, while the monitor's state is read anew on each call.
  const auto probe = [c, facts = std::move(probeContributions)](const Value&) {
    return probeInfo(c->desktop, /*checkTCC=*/true, c->takeoverMonitor->monitorState(), facts);
  };
  request("probe", probe);
  request("status", probe);
  typed("clear_abort", clearAbortOp);
  typed("arm_takeover", armTakeoverOp);
  request("focused", [c](const Value&) {
    return Value{{"focused", focusedInfo(c->desktop, /*checkTCC=*/true)}};
  });
  request("cursor", [c](const Value&) { return cursorOp(*c); });
  typed("wait", waitOp);
  request("stats", [c](const Value&) { return statsOp(*c); });
  request("quit", [c](const Value&) {
    // No reply, no resets, no draining: requests still queued are never answered.
    c->exitProcess(0);
    return Value::object();
  });
}

}  // namespace pilotd
