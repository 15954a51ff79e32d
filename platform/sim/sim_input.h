// What the program's input does on the simulated desktop, and what lies under a point.
//
// Posted mouse events carry the pointer to their location and a press brings the app of
// the normal window under it to the front; a warp puts the pointer anywhere. Input is
// routed as the window server routes it: a press to the window under it, which then
// holds the mouse (the implicit grab) and gets the drags and the release wherever they
// are, while a drop lands under the release; a scroll wheel where the pointer is when
// it is posted. A scene (or the control channel) can freeze the pointer against events,
// or against events and warps, to stand for an app that holds the mouse; can make a
// window come to the front, or run any control commands, once a number of further
// events have been posted, so that the desktop changes between an op's check and its
// press; and can say what the system-wide Accessibility hit test answers inside a
// rectangle, whatever windows lie there.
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

/// The event as the window server delivers it: a scroll wheel acts where the pointer is
/// when it is posted, so it takes the pointer's location (when the pointer can be read).
desktop::Event asDelivered(const WorldState& s, desktop::Event event);

/// The window a mouse event reaches now: a press the window input at its point lands
/// on; while a press holds the mouse, every other mouse event the window that took the
/// press (none when that press landed on no window or the window is gone); without a
/// held press the window at its point. nullptr for none.
const SimWindow* mouseWindow(const WorldState& s, const desktop::Event& event);

/// Where an event lands now.
struct InputLanding {
  pid_t receiver = 0;   ///< the app it reaches, 0 for none
  WindowId window = 0;  ///< the window a mouse or scroll event reaches, 0 for none
  /// For a release: the app under its point, where a drop lands (0 for none).
  std::optional<pid_t> dropReceiver;
};
/// A mouse event lands on `mouseWindow`, a scroll wheel on the window at its (delivered)
/// point, a key event on the keyboard focus's app.
InputLanding inputLanding(const WorldState& s, const desktop::Event& event);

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

/// What is left to do for an event once the world's lock is released.
struct PostedEffects {
  pid_t activate = 0;                 ///< the app a press brings to the front, 0 for none
  std::vector<json::Value> commands;  ///< control commands that came due
};

/// Applies one posted or injected event to the state: the pointer follows mouse events
/// unless frozen, a press takes the mouse grab and a release ends it, and pending raises
/// and commands count it.
PostedEffects applyPostedEvent(WorldState& s, const desktop::Event& event);

/// Runs control commands that came due, in order, each as the control channel would;
/// call it without holding the world's lock. A command that fails is logged.
void runControlCommands(World& world, const std::vector<json::Value>& commands);

/// CGWarpMouseCursorPosition: the pointer goes to the point unless frozen against warps.
void warpPointer(WorldState& s, desktop::Point p);

/// Reads a scene's "ax_hits" list against the windows and apps of `s`; answers "" or
/// "<path>: <what is wrong>".
std::string readAXHits(const json::Value& list, const WorldState& s,
                       std::vector<AXHitOverride>& out);

/// The control commands of this file: "set_pointer_freeze" {"mode"}, "set_ax_hits"
/// {"ax_hits"}, "raise_window_after" {"number", "after_events"} and "after_events"
/// {"after_events", "commands"}. Answers "" or what is wrong with the command.
std::string applyInputCommand(World& world, const json::Value& command);

}  // namespace orv::sim
