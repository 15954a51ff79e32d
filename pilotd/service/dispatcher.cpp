// The dispatcher: the lock gate, the background bracket and the current settings of a
// foreground op around the handler of the op's row.
#include "pilotd/service/dispatcher.h"

#include <string>

#include "pilotd/core/screen_lock.h"
#include "pilotd/protocol/requests.h"

namespace pilotd {
namespace {

using orv::json::Value;

// The foreground actor tag for the length of one op; the tag it replaced afterwards.
class ForegroundTagScope {
 public:
  ForegroundTagScope(AbortState& state, std::string tag)
      : state_(state), replaced_(state.currentFgTag()) {
    state_.setCurrentFgTag(std::move(tag));
  }
  ~ForegroundTagScope() { state_.setCurrentFgTag(std::move(replaced_)); }
  ForegroundTagScope(const ForegroundTagScope&) = delete;
  ForegroundTagScope& operator=(const ForegroundTagScope&) = delete;

 private:
  AbortState& state_;
  std::string replaced_;
};

// The two current settings of a foreground op, installed in this order (tag, URL
// policy) and put back in the reverse one when the op ends. A nested op (the pairing
// self-test's synthetic click) puts back the outer op's settings, never none. The op's
// allowed apps are no setting: its checks read them from its request.
class ForegroundSettings {
 public:
  ForegroundSettings(HelperContext& context, const RequestEnvelope& envelope, const Value& request)
      : tag_(*context.abortState, envelope.actor ? envelope.actor->tag() : std::string()),
        urlPolicy_(context.currentURLPolicy, makePagePolicy(urlPolicyObject(request))) {}

 private:
  ForegroundTagScope tag_;
  CurrentURLPolicy::Scope urlPolicy_;
};

// The tripwire's pending note of the actor: in front of its next snapshot text, and
// "activated" on every background reply of that actor while the note waits.
void addActivationNote(ActivationTripwire& tripwire, const std::string& tag, std::string_view op,
                       Value& result) {
  if (!result.is_object()) return;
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

// handleBackground: one background op inside the activation tripwire's bracket.
Value handleBackground(HelperContext& context, const OpRow& row, const Value& request) {
  const OpContext opContext(request);
  ActivationTripwire& tripwire = *context.tripwire;
  const std::string tag = opContext.tag();
  tripwire.ensureActivationTripwire();
  tripwire.tripwireOpBegan(tag);
  Value result;
  try {
    result = row.background(request, opContext);
    addActivationNote(tripwire, tag, row.name, result);
  } catch (...) {
    tripwire.tripwireOpEnded(tag);
    throw;
  }
  tripwire.tripwireOpEnded(tag);
  return result;
}

}  // namespace

Value handle(HelperContext& context, const Value& request) {
  const RequestEnvelope envelope = RequestEnvelope::fromJSON(request);
  const OpRow* row = context.ops.find(envelope.op);
  if (row != nullptr && row->selfTest && !context.selfTestEnabled()) row = nullptr;
  if (row == nullptr) throw unknownOpError(envelope.op);

  if (row->refusedWhileLocked && screenLocked(context.desktop)) throw screenLockedError();
  switch (row->queue) {
    case OpQueue::actor:
      return handleBackground(context, *row, request);
    case OpQueue::request: {
      const ForegroundSettings settings(context, envelope, request);
      return row->foreground(request);
    }
    case OpQueue::previewOps:
    case OpQueue::read:
    case OpQueue::reader:
    case OpQueue::detached:
      return row->foreground(request);
  }
  throw unknownOpError(envelope.op);
}

}  // namespace pilotd
