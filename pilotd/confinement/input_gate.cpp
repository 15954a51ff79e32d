// The input gate's post: drop while aborted, else tag, post at HID level, count, stamp;
// and the release that passes an abort.
#include "pilotd/confinement/input_gate.h"

#include "pilotd/confinement/helper_tag.h"

namespace pilotd {

using orv::desktop::EventTapLocation;

InputGate::InputGate(HelperContext& context)
    : events_(context.desktop.events),
      clock_(context.desktop.clock),
      abortState_(*context.abortState),
      takeover_(context.takeover),
      counters_(context.inputCounters) {}

const orv::desktop::EventSource* InputGate::source() {
  std::call_once(sourceOnce_, [this] {
    source_ = events_.createSource(orv::desktop::EventSourceStateID::privateState);
  });
  return source_ ? &*source_ : nullptr;
}

bool InputGate::post(std::optional<orv::desktop::Event> event) {
  if (!event) return false;
  if (abortState_.isFgAborted()) {
    ++counters_.droppedAfterAbort;
    return false;
  }
  send(*event);
  return true;
}

void InputGate::release(orv::desktop::Event event) { send(event); }

void InputGate::send(orv::desktop::Event& event) {
  event.setIntegerField(orv::desktop::kCGEventSourceUserData, kHelperTag);
  events_.post(EventTapLocation::hid, event);
  ++counters_.injected;
  orv::MutexLock hold(takeover_.stateLock);
  takeover_.lastInjectEnd = clock_.now();
}

}  // namespace pilotd
