// The user's own input on the simulated desktop, injected through the control channel
// as the hardware would make it: events with no source pid (field 41 = 0), no user data
// (field 42 = 0) and the HID system's state id (field 45 = 1), and mouse presses
// numbered (field 0: a down takes the next number, its drags and release carry it). Each event reaches the
// event taps first (sim_taps.h), then has its effect: the HID idle time starts again,
// the pointer follows mouse events, a press activates the app under it as a posted
// press does, and a key press may name an app it activates (Cmd-Tab). Last, a panel of
// this process that the event lands on receives it (sim_panel_server.h).
//
// Also the commands that steer the taps themselves: creation that fails, and taps that
// the system disables.
#pragma once

#include <string>

#include "base/json/json.h"
#include "platform/sim/world.h"

namespace orv::sim {

/// The HID system's event-source state id, which real input carries in field 45.
inline constexpr std::int64_t kHidSystemStateId = 1;

/// The control commands of this file:
/// - "user_click" {"x", "y", "button": "left" | "right" | "center"}: a press and a release;
/// - "user_key" {"key_code", "flags", "activates": bundle id}: a key down and up, then the
///   named app (if any) comes to the front, as Cmd-Tab does;
/// - "user_move" {"x", "y"}: a mouse move;
/// - "user_mouse" {"type", "x", "y"}: one mouse event of a CGEventType (1-7, 25-27), as a
///   press, release or drag of the hardware makes it;
/// - "set_event_taps" {"create_fails": bool};
/// - "disable_event_taps" {"reason": "timeout" | "user_input"}.
/// Answers "" or what is wrong with the command; none of its effects happen then.
std::string applyUserInputCommand(World& world, const json::Value& command);

}  // namespace orv::sim
