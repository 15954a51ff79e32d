// The pieces the pointer ops are made of: judging a request's point, the modifier keys,
// placing the pointer, and telling whether the pointer got where it was sent.
//
// Points are global display points (origin at the top left of the main display, y
// growing downwards); the agent's input is only accepted on the main display, whose
// right and bottom edges already lie outside it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pilotd/confinement/input_gate.h"
#include "pilotd/core/takeover_state.h"
#include "pilotd/protocol/requests.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// A pointer location within this many points of a target (in x and in y, inclusive)
/// counts as at the target.
inline constexpr double kMoveTolerance = 2.0;
/// How often `waitForCursor` reads the pointer again.
inline constexpr std::chrono::milliseconds kCursorPoll{10};

/// How the move op got the pointer to its target.
enum class MoveMethod { event, warp, none };

/// "event", "warp", "none".
std::string_view rawValue(MoveMethod method);

/// The number in its shortest exact decimal form with at least one digit after the
/// point: 1600 as "1600.0", 12.5 as "12.5".
std::string decimalText(double value);

/// The request's point, required to lie on the main display: ACTION_FAILED "missing
/// <keys>" ("missing x/y") when either number is absent, and "point (x, y) is outside the
/// main display (WxH pt)" otherwise.
orv::desktop::Point point(const RequestPoint& requested, const orv::desktop::Displays& displays,
                          std::string_view keys = "x/y");

/// The CGEventFlags of the modifier names (cmd/command, shift, option/alt, ctrl/control,
/// fn, in any case); ACTION_FAILED "unknown modifier '<name>'" for any other name.
std::uint64_t modifierFlags(const std::vector<std::string>& names);

/// Both differences at most `kMoveTolerance`.
bool cursorIsAt(orv::desktop::Point location, orv::desktop::Point target);

/// `event` when the pointer was at `want` after the event, else `warp` when it was
/// after the warp, else `none`.
MoveMethod moveMethod(orv::desktop::Point want, orv::desktop::Point afterEvent,
                      std::optional<orv::desktop::Point> afterWarp);

/// Posts one mouse-moved event at the point through the gate and records the point as
/// where the helper last put the pointer.
void moveTo(InputGate& gate, TakeoverState& takeover, orv::desktop::Point point,
            std::uint64_t flags = 0);

/// Reads the pointer every 10 ms until it is at `target` or `timeout` has passed, and
/// answers where it was last; (0, 0) when it cannot be read.
orv::desktop::Point waitForCursor(const orv::desktop::Desktop& desktop, orv::desktop::Point target,
                                  orv::desktop::Clock::Duration timeout);

}  // namespace pilotd
