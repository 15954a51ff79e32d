// The takeover monitor's decisions.
#include "pilotd/confinement/takeover_core.h"

#include <chrono>
#include <cmath>

#include "pilotd/confinement/helper_tag.h"
#include "platform/desktop/event_taps.h"

namespace pilotd {
namespace {

using orv::desktop::EventType;

double seconds(orv::desktop::Clock::Duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

// The two tap-disabled types handled in onTap are absent because the system delivers them whatever
// the mask says.
std::uint64_t takeoverEventMask() {
  std::uint64_t mask = 0;
  for (const EventType type :
       {EventType::mouseMoved, EventType::leftMouseDown, EventType::leftMouseUp,
        EventType::rightMouseDown, EventType::rightMouseUp, EventType::otherMouseDown,
        EventType::leftMouseDragged, EventType::rightMouseDragged, EventType::scrollWheel,
        EventType::keyDown, EventType::flagsChanged})
    mask |= orv::desktop::eventMaskBit(type);
  return mask;
}

// Filters run from cheapest to most specific: tap upkeep, the helper's own events, plain moves,
// then whether monitoring is armed and whether the input went to the Hub.
void TakeoverCore::onTap(EventType type, const orv::desktop::Event& event) {
  if (type == EventType::tapDisabledByTimeout || type == EventType::tapDisabledByUserInput) {
    parts_.reenableTap();
    return;
  }
  if (event.integerField(orv::desktop::kCGEventSourceUserData) == kHelperTag) return;
  // Plain movement is left to pollCheck, which tolerates small drifts.
  if (type == EventType::mouseMoved) return;
  // Zero means no source id is set, so it must not be matched against events.
  if (const std::int64_t ours = ourSourceStateID_.load();
      ours != 0 && event.integerField(orv::desktop::kCGEventSourceStateID) == ours)
    return;
  // Noted before the armed test, so input is recorded even while disarmed.
  parts_.noteUserInput(type, event);
  {
    // The lock ends with this block because reportTakeover takes it again and repeats the armed
    // test.
    orv::MutexLock state(parts_.takeover.stateLock);
    if (!parts_.takeover.armed) return;
  }
  const bool keyboard = type == EventType::keyDown || type == EventType::flagsChanged;
  // Keys go to the front app and have no meaningful point, so they are judged by app and mouse
  // input by location.
  if (keyboard ? parts_.frontIsHub() : parts_.hubAtPoint(event.location)) return;
  reportTakeover("hid_input:" + std::to_string(static_cast<std::uint32_t>(type)));
}

// Clearing `armed` under the lock lets one caller win, so each arming yields at most one takeover
// event.
bool TakeoverCore::reportTakeover(std::string_view reason) {
  orv::MutexLock state(parts_.takeover.stateLock);
  if (!parts_.takeover.armed) return false;
  parts_.takeover.armed = false;
  parts_.abortState.setAborted(true);
  parts_.emit({{"event", "takeover"},
               {"reason", std::string(reason)},
               {"observed_at_unix_ms", parts_.clock.wallMillis()}});
  return true;
}

void TakeoverCore::pollCheck(double idle, std::optional<orv::desktop::Point> pointer) {
  TakeoverState& t = parts_.takeover;
  orv::MutexLock state(t.stateLock);
  if (!t.armed) return;
  const auto now = parts_.clock.now();
  const double sinceInject = seconds(now - t.lastInjectEnd);
  if (sinceInject < kQuiet) return;
  // `sinceInject - idle` is how long after the helper's last event the latest input came: 10 s and
  // 2 s give 8 s, while equal values mean that input was the helper's own.
  std::string reason;
  // The last HID input came `idle` seconds ago: after the quiet span that followed the
  // helper's last event, and recently.
  if (sinceInject - idle > kQuiet && idle < kPollIdleLimit) {
    reason = "hid_input";
  } else if (t.lastMousePos && pointer &&
             (std::abs(pointer->x - t.lastMousePos->x) > kPollCursorSlack ||
              std::abs(pointer->y - t.lastMousePos->y) > kPollCursorSlack)) {
    reason = "cursor_moved";
  } else {
    return;
  }
  // Repeats reportTakeover's steps in place, since the lock is already held, and adds the idle
  // time.
  t.armed = false;
  parts_.abortState.setAborted(true);
  parts_.emit({{"event", "takeover"},
               {"reason", reason},
               {"idle_s", idle},
               {"observed_at_unix_ms", parts_.clock.wallMillis()}});
}

}  // namespace pilotd
