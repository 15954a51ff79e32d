// The input gate's post: drop while aborted, else tag, post at HID level, count, stamp.
#include "pilotd/confinement/input_gate.h"

#include "pilotd/confinement/helper_tag.h"

namespace pilotd {

using orv::desktop::EventTapLocation;

InputGate::InputGate(orv::desktop::EventPosting& events, orv::desktop::Clock& clock,
                     std::shared_ptr<const AbortState> abortState, TakeoverState& takeover)
    : events_(events), clock_(clock), abortState_(std::move(abortState)), takeover_(takeover) {}

const orv::desktop::EventSource* InputGate::source() {
  std::call_once(sourceOnce_, [this] {
    source_ = events_.createSource(orv::desktop::EventSourceStateID::privateState);
  });
  return source_ ? &*source_ : nullptr;
}

void InputGate::post(std::optional<orv::desktop::Event> event) {
  if (!event) return;
  if (abortState_->isFgAborted()) {
    ++droppedAfterAbort_;
    return;
  }
  event->setIntegerField(orv::desktop::kCGEventSourceUserData, kHelperTag);
  events_.post(EventTapLocation::hid, *event);
  ++injectedCount_;
  std::lock_guard hold(takeover_.stateLock);
  takeover_.lastInjectEnd = clock_.now();
}

}  // namespace pilotd
