// Points, modifier keys and placing the pointer.
#include "pilotd/confinement/pointer_input.h"

#include <charconv>
#include <cmath>
#include <mutex>

#include "pilotd/core/helper_error.h"

namespace pilotd {

namespace desktop = orv::desktop;
using desktop::Point;

namespace {

// One accepted spelling and its event flag; synonyms are separate rows with the same flag.
struct Modifier {
  std::string_view name;
  std::uint64_t flag;
};

// Names must be in lower case here, because modifierFlags lower-cases the request's name before
// comparing it.
constexpr Modifier kModifiers[] = {
    {"cmd", desktop::kCGEventFlagMaskCommand},     {"command", desktop::kCGEventFlagMaskCommand},
    {"shift", desktop::kCGEventFlagMaskShift},     {"option", desktop::kCGEventFlagMaskAlternate},
    {"alt", desktop::kCGEventFlagMaskAlternate},   {"ctrl", desktop::kCGEventFlagMaskControl},
    {"control", desktop::kCGEventFlagMaskControl}, {"fn", desktop::kCGEventFlagMaskSecondaryFn},
};

// Every name of the table is ASCII, and no other character lower-cases to an ASCII
// letter of them, so lower-casing ASCII alone finds the same rows as full case mapping.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string wholeText(double v) {
  return std::to_string(static_cast<std::int64_t>(std::trunc(v)));
}

}  // namespace

// The switch has no default; the return after it serves none and any value outside the
// enumerators.
std::string_view rawValue(MoveMethod method) {
  switch (method) {
    case MoveMethod::event:
      return "event";
    case MoveMethod::warp:
      return "warp";
    case MoveMethod::none:
      break;
  }
  return "none";
}

std::string decimalText(double value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, error == std::errc() ? end : buffer);
  // Text made only of digits and a minus sign is a whole number, so "1600" becomes "1600.0".
  // "12.5" has its point already, and inf or nan contains letters, so these stay as they are.
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

Point point(const RequestPoint& requested, const desktop::Displays& displays,
            std::string_view keys) {
  const std::optional<double> x = requested.x;
  const std::optional<double> y = requested.y;
  if (!x || !y) throw HelperError::failed("missing " + std::string(keys));
  const desktop::Rect bounds = displays.bounds(displays.mainDisplayId());
  // The far edges are exclusive: on a display 1600 wide, x = 1599.9 passes and 1600 is refused. A
  // NaN fails these comparisons too and so ends in the error below.
  if (*x >= 0 && *y >= 0 && *x < bounds.size.width && *y < bounds.size.height) return {*x, *y};
  throw HelperError::failed("point (" + decimalText(*x) + ", " + decimalText(*y) +
                            ") is outside the main display (" + wholeText(bounds.size.width) + "x" +
                            wholeText(bounds.size.height) + " pt)");
}

// Flags are joined with OR, so repeats and synonyms such as "cmd" with "command" set one flag
// once, and an empty list gives 0. One unknown name throws and discards the rest.
std::uint64_t modifierFlags(const std::vector<std::string>& names) {
  std::uint64_t flags = 0;
  for (const std::string& name : names) {
    const std::string lower = asciiLower(name);
    const Modifier* found = nullptr;
    for (const Modifier& m : kModifiers)
      if (m.name == lower) found = &m;
    if (!found) throw HelperError::failed("unknown modifier '" + name + "'");
    flags |= found->flag;
  }
  return flags;
}

// Each axis is judged alone, so the tolerance is a square: 2 off in both x and y still counts,
// though the distance is about 2.8.
bool cursorIsAt(Point location, Point target) {
  return std::fabs(location.x - target.x) <= kMoveTolerance &&
         std::fabs(location.y - target.y) <= kMoveTolerance;
}

// doMove asks twice: first without a warp location, to learn whether a warp is needed, then with
// it. The second time the event reading has already missed, so the result is warp or none.
MoveMethod moveMethod(Point want, Point afterEvent, std::optional<Point> afterWarp) {
  if (cursorIsAt(afterEvent, want)) return MoveMethod::event;
  if (afterWarp && cursorIsAt(*afterWarp, want)) return MoveMethod::warp;
  return MoveMethod::none;
}

void moveTo(InputGate& gate, TakeoverState& takeover, Point point, std::uint64_t flags) {
  desktop::Event moved = desktop::makeMouseEvent(gate.source(), desktop::EventType::mouseMoved,
                                                 point, desktop::MouseButton::left);
  moved.flags = flags;
  gate.post(std::move(moved));
  // Taken only after the post, so stateLock is not held while the gate works.
  orv::MutexLock hold(takeover.stateLock);
  takeover.lastMousePos = point;
}

Point waitForCursor(const desktop::Desktop& desktop, Point target,
                    desktop::Clock::Duration timeout) {
  const auto deadline = desktop.clock.now() + timeout;
  // Read once before the deadline is looked at, so even a zero timeout returns a fresh location.
  Point location = desktop.pointer.location().value_or(Point{});
  while (!cursorIsAt(location, target) && desktop.clock.now() < deadline) {
    desktop.clock.sleepFor(kCursorPoll);
    location = desktop.pointer.location().value_or(Point{});
  }
  return location;
}

}  // namespace pilotd
