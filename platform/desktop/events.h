// Synthetic input events, shaped like Core Graphics' CGEvent: a type, a location in
// global display points, modifier flags, a keyboard text and integer fields named by
// their CGEventField numbers. Events are plain values; posting one hands a copy to the
// window server.
//
// An event made from a source carries that source's state id (field 45), its user
// data (field 42) and the pid of the process that made it (field 41), as the system
// stamps them; an event made without a source carries the pid alone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/desktop/geometry.h"

namespace orv::desktop {

/// CGEventType, with the system's numbers.
enum class EventType : std::uint32_t {
  null = 0,
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  leftMouseDragged = 6,
  rightMouseDragged = 7,
  keyDown = 10,
  keyUp = 11,
  flagsChanged = 12,
  scrollWheel = 22,
  otherMouseDown = 25,
  otherMouseUp = 26,
  otherMouseDragged = 27,
  tapDisabledByTimeout = 0xFFFFFFFEU,
  tapDisabledByUserInput = 0xFFFFFFFFU,
};

/// CGEventField numbers of the integer fields the programs read or write.
enum EventField : std::uint32_t {
  kCGMouseEventNumber = 0,
  kCGMouseEventClickState = 1,
  kCGMouseEventButtonNumber = 3,
  kCGKeyboardEventAutorepeat = 8,
  kCGKeyboardEventKeycode = 9,
  kCGScrollWheelEventDeltaAxis1 = 11,
  kCGScrollWheelEventDeltaAxis2 = 12,
  kCGScrollWheelEventIsContinuous = 88,
  kCGScrollWheelEventPointDeltaAxis1 = 96,
  kCGScrollWheelEventPointDeltaAxis2 = 97,
  kCGEventSourceUnixProcessID = 41,
  kCGEventSourceUserData = 42,
  kCGEventSourceStateID = 45,
};

/// CGEventFlags bits.
enum EventFlags : std::uint64_t {
  kCGEventFlagMaskAlphaShift = 0x00010000,
  kCGEventFlagMaskShift = 0x00020000,
  kCGEventFlagMaskControl = 0x00040000,
  kCGEventFlagMaskAlternate = 0x00080000,
  kCGEventFlagMaskCommand = 0x00100000,
  kCGEventFlagMaskNumericPad = 0x00200000,
  kCGEventFlagMaskSecondaryFn = 0x00800000,
};

/// CGEventSourceStateID.
enum class EventSourceStateID : std::int32_t {
  privateState = -1,
  combinedSessionState = 0,
  hidSystemState = 1,
};

/// CGEventTapLocation: where a posted event enters the system.
enum class EventTapLocation : std::uint32_t {
  hid = 0,               ///< kCGHIDEventTap: as if it came from the hardware
  session = 1,           ///< kCGSessionEventTap
  annotatedSession = 2,  ///< kCGAnnotatedSessionEventTap
};

/// CGMouseButton.
enum class MouseButton : std::uint32_t { left = 0, right = 1, center = 2 };

/// CGScrollEventUnit.
enum class ScrollUnit : std::uint32_t { pixel = 0, line = 1 };

/// A CGEventSource: the state id the system gave it and the user data that every
/// event made from it carries.
struct EventSource {
  std::int64_t stateId = 0;
  std::int64_t userData = 0;
};

/// One CGEvent.
struct Event {
  EventType type = EventType::null;
  Point location;                                ///< CGEventGetLocation
  std::uint64_t flags = 0;                       ///< CGEventGetFlags
  std::u16string unicodeString;                  ///< CGEventKeyboardSetUnicodeString
  std::map<std::uint32_t, std::int64_t> fields;  ///< integer fields that were set

  /// CGEventGetIntegerValueField: 0 for a field never set.
  [[nodiscard]] std::int64_t integerField(std::uint32_t field) const {
    auto it = fields.find(field);
    return it == fields.end() ? 0 : it->second;
  }
  /// CGEventSetIntegerValueField.
  void setIntegerField(std::uint32_t field, std::int64_t value) { fields[field] = value; }
};

/// CGEventCreateMouseEvent: a mouse event at `at` (global display points).
Event makeMouseEvent(const EventSource* source, EventType type, Point at, MouseButton button);
/// CGEventCreateKeyboardEvent: a key down (or up) of a virtual key code.
Event makeKeyboardEvent(const EventSource* source, std::uint16_t keyCode, bool keyDown);
/// CGEventCreateScrollWheelEvent2 with two wheels: vertical then horizontal deltas.
Event makeScrollWheelEvent(const EventSource* source, ScrollUnit unit, std::int32_t vertical,
                           std::int32_t horizontal);

/// Event posting: private sources and CGEventPost.
class EventPosting {
 public:
  virtual ~EventPosting() = default;
  /// CGEventSourceCreate: a new source of that state; none when the system gives none.
  [[nodiscard]] virtual std::optional<EventSource> createSource(EventSourceStateID state) = 0;
  /// CGEventPost: hands a copy of the event to the system at that tap location.
  virtual void post(EventTapLocation tap, const Event& event) = 0;
  /// CGEventSourceSecondsSinceLastEventType(state, kCGAnyInputEventType): seconds since
  /// that event-source state last saw an input event of any type.
  [[nodiscard]] virtual double secondsSinceLastEvent(EventSourceStateID state) const = 0;
};

}  // namespace orv::desktop
