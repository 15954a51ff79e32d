// The dispatcher: the lock gate, the background bracket, the current settings of a
// foreground op, the foreground table and the ops it answers itself.
#include "pilotd/service/dispatcher.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "pilotd/confinement/app_lookup.h"
#include "pilotd/consent/consent_ops.h"
#include "pilotd/preview/preview_ops.h"
#include "pilotd/service/actor.h"
#include "pilotd/service/helper_error.h"
#include "pilotd/service/probe_info.h"
#include "pilotd/service/screen_lock.h"
#include "pilotd/service/status_info.h"

namespace pilotd {
namespace {

using orv::json::Value;

// `wait`: the sleep of a request without a readable "ms", and the longest one.
constexpr std::int64_t kWaitDefaultMs = 500;
constexpr std::int64_t kWaitMaxMs = 10000;

HelperError unknownOp(std::string_view op) {
  return HelperError::failed("unknown op '" + std::string(op) + "'");
}

std::string actorTagOf(const Value& request) {
  const auto actor = opActor(request);
  return actor ? actor->tag() : std::string();
}

// The foreground actor tag for the length of one op; "" again on every way out.
class ForegroundTagScope {
 public:
  ForegroundTagScope(AbortState& state, std::string tag) : state_(state) {
    state_.setCurrentFgTag(std::move(tag));
  }
  ~ForegroundTagScope() { state_.setCurrentFgTag(""); }
  ForegroundTagScope(const ForegroundTagScope&) = delete;
  ForegroundTagScope& operator=(const ForegroundTagScope&) = delete;

 private:
  AbortState& state_;
};

// The three current settings of a foreground op, installed in this order (tag, allowed
// apps, URL policy) and reset in the reverse one when the op ends. Not stacked: a nested
// `handle` leaves them reset.
class ForegroundSettings {
 public:
  ForegroundSettings(HelperContext& context, const Value& request)
      : tag_(*context.abortState, actorTagOf(request)),
        allowed_(context.currentAllowed, allowedBundleIds(request)),
        urlPolicy_(context.currentURLPolicy, makePagePolicy(urlPolicyObject(request))) {}

 private:
  ForegroundTagScope tag_;
  CurrentAllowed::Scope allowed_;
  CurrentURLPolicy::Scope urlPolicy_;
};

// ---- The ops answered here ----

using InlineOp = Value (*)(HelperContext& context, const Value& request);

Value probeOp(HelperContext& context, const Value& /*request*/) {
  return probeInfo(context.desktop, /*checkTCC=*/true, context.takeoverMonitor->monitorState());
}

Value clearGlobalAbortOp(HelperContext& context, const Value& /*request*/) {
  context.abortState->setAborted(false);
  return {{"aborted", false}};
}

Value armTakeoverOp(HelperContext& context, const Value& request) {
  // Only the boolean false disarms; anything else, absent included, arms.
  const bool armed = orv::json::getBool(request, "armed").value_or(true);
  if (armed && !context.takeoverMonitor->ensureTakeoverMonitor()) {
    context.takeoverMonitor->upgradeToEventTap();
  }
  const std::optional<orv::desktop::Point> pointer = context.desktop.pointer.location();
  {
    std::lock_guard hold(context.takeover.stateLock);
    context.takeover.armed = armed;
    context.takeover.lastMousePos = pointer;
    // The takeover monitor and the pairing prompt measure their grace times from here.
    context.takeover.lastInjectEnd = context.desktop.clock.now();
  }
  return {{"armed", armed}};
}

Value focusedOp(HelperContext& context, const Value& /*request*/) {
  return {{"focused", focusedInfo(context.desktop, /*checkTCC=*/true)}};
}

Value cursorOp(HelperContext& context, const Value& /*request*/) {
  const orv::desktop::Point at = context.desktop.pointer.location().value_or(orv::desktop::Point{});
  return {{"x", at.x}, {"y", at.y}};
}

Value waitOp(HelperContext& context, const Value& request) {
  const std::int64_t ms = std::clamp(orv::json::getInt(request, "ms").value_or(kWaitDefaultMs),
                                     std::int64_t{0}, kWaitMaxMs);
  context.desktop.clock.sleepFor(std::chrono::milliseconds(ms));
  return Value::object();
}

Value statsOp(HelperContext& context, const Value& /*request*/) {
  return {{"injected_events", context.inputGate.injectedCount()},
          {"dropped_after_abort", context.inputGate.droppedAfterAbort()},
          {"aborted", context.abortState->isAborted()}};
}

Value quitOp(HelperContext& context, const Value& /*request*/) {
  // No reply, no resets, no draining: requests still queued are never answered.
  context.exitProcess(0);
  return Value::object();
}

// ---- The foreground table ----

enum class RowKind {
  answeredHere,  // an op of this file
  registered,    // the handler its subsystem registered, if any
  selfTestOps,   // the registered self-test ops, while the self-test setting is on
  pairingOps,    // the consent panels' pairing self-test ops (they check the setting)
  permGuideOps,  // the permission guide's self-test op (it checks the setting)
};

struct Row {
  RowKind kind;
  std::string_view name;  // "" for the rows of an op family
  InlineOp op = nullptr;
};

// The lookup order; the first row that matches runs.
constexpr Row kForegroundTable[] = {
    {RowKind::answeredHere, "probe", probeOp},
    {RowKind::answeredHere, "status", probeOp},
    {RowKind::answeredHere, "clear_abort", clearGlobalAbortOp},
    {RowKind::answeredHere, "arm_takeover", armTakeoverOp},
    {RowKind::registered, "screenshot"},
    {RowKind::registered, "click"},
    {RowKind::registered, "double_click"},
    {RowKind::registered, "right_click"},
    {RowKind::registered, "move"},
    {RowKind::registered, "drag"},
    {RowKind::registered, "scroll"},
    {RowKind::registered, "type"},
    {RowKind::registered, "key"},
    {RowKind::registered, "focus_app"},
    {RowKind::registered, "click_ref"},
    {RowKind::registered, "browser_pages"},
    {RowKind::selfTestOps, ""},
    {RowKind::answeredHere, "focused", focusedOp},
    {RowKind::answeredHere, "cursor", cursorOp},
    {RowKind::registered, "app_at"},
    {RowKind::answeredHere, "wait", waitOp},
    {RowKind::answeredHere, "stats", statsOp},
    {RowKind::answeredHere, "quit", quitOp},
    {RowKind::pairingOps, ""},
    {RowKind::permGuideOps, ""},
};

Value runForeground(HelperContext& context, const std::string& op, const Value& request) {
  for (const Row& row : kForegroundTable) {
    switch (row.kind) {
      case RowKind::answeredHere:
        if (row.name == op) return row.op(context, request);
        break;
      case RowKind::registered:
        if (row.name == op) {
          if (const auto* handler = context.ops.foreground(op)) return (*handler)(request);
          throw unknownOp(op);
        }
        break;
      case RowKind::selfTestOps:
        if (context.selfTest) {
          if (const auto* handler = context.ops.selfTest(op)) return (*handler)(request);
        }
        break;
      case RowKind::pairingOps:
        if (isPairingOp(op)) return handlePairingOp(request, op);
        break;
      case RowKind::permGuideOps:
        if (isPermGuideOp(op)) return handlePermGuideOp(request, op);
        break;
    }
  }
  throw unknownOp(op);
}

}  // namespace

Value handle(HelperContext& context, const Value& request) {
  const std::string op = orv::json::getString(request, "op").value_or("");
  const bool background = backgroundOps().contains(op);

  if ((background || desktopOps().contains(op)) && screenLocked(context.desktop)) {
    throw screenLockedError();
  }
  if (background) return handleBackground(context, op, request, OpContext(request));
  if (previewOps().contains(op)) return handlePreviewOp(request, op);
  if (op == "clear_abort") {
    if (const auto actor = opActor(request)) {
      const std::string tag = actor->tag();
      context.abortState->setActorAborted(tag, false);
      return {{"aborted", false}, {"actor_tag", tag}};
    }
  }
  const ForegroundSettings settings(context, request);
  return runForeground(context, op, request);
}

Value handleBackground(HelperContext& context, std::string_view op, const Value& request,
                       const OpContext& opContext) {
  ActivationTripwire& tripwire = *context.tripwire;
  const std::string tag = opContext.tag();
  tripwire.ensureActivationTripwire();
  tripwire.tripwireOpBegan(tag);
  Value result;
  try {
    const OpTable::Background* handler = context.ops.background(op);
    if (handler == nullptr) throw unknownOp(op);
    result = (*handler)(request, opContext);
    if (result.is_object()) {
      // A pending note of the actor goes in front of its next snapshot text, and every
      // background reply of that actor says "activated" while the note waits.
      const Value* text = orv::json::find(result, "text");
      if (op == "ax_snapshot" && text != nullptr && text->is_string()) {
        if (const auto note = tripwire.takeNote(tag)) {
          std::string noted = *note + "\n" + text->get<std::string>();
          result["text"] = std::move(noted);
          result["activated"] = true;
        }
      } else if (tripwire.peekNote(tag)) {
        result["activated"] = true;
      }
    }
  } catch (...) {
    tripwire.tripwireOpEnded(tag);
    throw;
  }
  tripwire.tripwireOpEnded(tag);
  return result;
}

Value doResolveApp(HelperContext& context, const Value& request) {
  return doResolveApp(context.desktop, request);
}

}  // namespace pilotd
