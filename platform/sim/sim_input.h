// What the program's input does on the simulated desktop, and what lies under a point.
//
// Posted mouse events carry the pointer to their location and a press brings the app of
// the normal window under it to the front; a warp puts the pointer anywhere. A scene (or
// the control channel) can freeze the pointer against events, or against events and
// warps, to stand for an app that holds the mouse; can make a window come to the front
// once a number of further events have been posted, so that what lies under the pointer
// changes between an op's check and its press; and can say what the system-wide
// Accessibility hit test answers inside a rectangle, whatever windows lie there.
//
// Windows that take no mouse input (all but transparent, or marked click-through, as a
// screen recorder's frame is) are passed over by presses and by the hit test.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "platform/sim/world.h"

namespace orv::sim {

/// "none", "events", "all"; none for any other name.
std::optional<PointerFreeze> pointerFreezeNamed(std::string_view name);

/// The topmost shown window that holds the point and takes mouse input; nullptr when
/// there is none.
const SimWindow* inputWindowAt(const WorldState& s, desktop::Point p);
/// The app a posted event reaches now: the owner of the window input at a mouse or
/// scroll event's point lands on, or the keyboard focus's app for a key event; 0 for
/// none.
pid_t inputReceiver(const WorldState& s, const desktop::Event& event);

/// The deepest element below `root` whose frame holds the point; later siblings lie on
/// top of earlier ones.
NodeId deepestElementAt(const WorldState& s, NodeId root, desktop::Point p);

/// Whether the type is a mouse event: a press, release, move or drag of any button.
bool isMouseEvent(desktop::EventType type);

/// Brings a window in front of every window of its layer and below: a window of another
/// app appears over the one the pointer was on.
void bringToFront(WorldState& s, WindowId number);

/// Brings a window in front of its app's other windows of its layer.
void raiseWindowInApp(WorldState& s, WindowId number);

/// What the system-wide hit test finds at a point, before the hit app is asked.
struct SystemWideHit {
  NodeId node = 0;  ///< the element hit; 0 with `error`
  desktop::AXError error = desktop::kAXErrorNoValue;
  bool hang = false;                   ///< the hit app does not answer
  desktop::Clock::Duration latency{0};  ///< how long the hit app takes to answer
};
SystemWideHit systemWideHit(const WorldState& s, desktop::Point p);

/// Applies one posted event to the state: the pointer follows mouse events unless
/// frozen, and pending raises count it. Answers the pid that a press activates (0 for
/// none); the caller activates it once the world's lock is released.
pid_t applyPostedEvent(WorldState& s, const desktop::Event& event);

/// CGWarpMouseCursorPosition: the pointer goes to the point unless frozen against warps.
void warpPointer(WorldState& s, desktop::Point p);

/// Reads a scene's "ax_hits" list against the windows and apps of `s`; answers "" or
/// "<path>: <what is wrong>".
std::string readAXHits(const json::Value& list, const WorldState& s,
                       std::vector<AXHitOverride>& out);

/// The control commands of this file: "set_pointer_freeze" {"mode"}, "set_ax_hits"
/// {"ax_hits"} and "raise_window_after" {"number", "after_events"}. Answers "" or what
/// is wrong with the command.
std::string applyInputCommand(World& world, const json::Value& command);

}  // namespace orv::sim
