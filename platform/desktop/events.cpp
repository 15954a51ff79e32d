// Making CGEvent-shaped values: what the system stamps on every new event.
#include "platform/desktop/events.h"

#include <unistd.h>

namespace orv::desktop {
namespace {

// Common start of the three makers below. With a null source the state id and user data stay out
// of the map, so integerField reads 0 for both; flags and text keep their empty defaults.
Event fromSource(const EventSource* source, EventType type) {
  Event e;
  e.type = type;
  e.setIntegerField(kCGEventSourceUnixProcessID, ::getpid());
  if (source != nullptr) {
    e.setIntegerField(kCGEventSourceStateID, source->stateId);
    e.setIntegerField(kCGEventSourceUserData, source->userData);
  }
  return e;
}

}  // namespace

// Type and button are stored as given, without a check that they agree. The click state is left
// unset and reads 0 until the caller sets it.
Event makeMouseEvent(const EventSource* source, EventType type, Point at, MouseButton button) {
  Event e = fromSource(source, type);
  e.location = at;
  e.setIntegerField(kCGMouseEventButtonNumber, static_cast<std::int64_t>(button));
  return e;
}

Event makeKeyboardEvent(const EventSource* source, std::uint16_t keyCode, bool keyDown) {
  Event e = fromSource(source, keyDown ? EventType::keyDown : EventType::keyUp);
  e.setIntegerField(kCGKeyboardEventKeycode, keyCode);
  return e;
}

// A pixel scroll of -30 vertically stores -30 in fields 11 and 96 and 1 in field 88. A line scroll
// of 3 stores 3 in field 11 and 0 in field 88, and its point deltas, never set, read 0.
Event makeScrollWheelEvent(const EventSource* source, ScrollUnit unit, std::int32_t vertical,
                           std::int32_t horizontal) {
  Event e = fromSource(source, EventType::scrollWheel);
  e.setIntegerField(kCGScrollWheelEventDeltaAxis1, vertical);
  e.setIntegerField(kCGScrollWheelEventDeltaAxis2, horizontal);
  // Pixel scrolls are continuous (trackpad-like); line scrolls come in wheel steps.
  e.setIntegerField(kCGScrollWheelEventIsContinuous, unit == ScrollUnit::pixel ? 1 : 0);
  if (unit == ScrollUnit::pixel) {
    e.setIntegerField(kCGScrollWheelEventPointDeltaAxis1, vertical);
    e.setIntegerField(kCGScrollWheelEventPointDeltaAxis2, horizontal);
  }
  return e;
}

}  // namespace orv::desktop
