// The user's own input and the event-tap commands of the control channel.
#include "platform/sim/sim_user_input.h"

#include "platform/sim/sim_input.h"
#include "platform/sim/sim_panel_server.h"

namespace orv::sim {
namespace {

using desktop::Event;
using desktop::EventType;
using desktop::Point;

// Stamps the source fields as real input has them. The callers add button, click state, key code
// or flags afterwards, and "user_mouse" may replace the source fields.
Event hardwareEvent(EventType type, Point at) {
  Event e;
  e.type = type;
  e.location = at;
  e.setIntegerField(desktop::kCGEventSourceUnixProcessID, 0);
  e.setIntegerField(desktop::kCGEventSourceUserData, 0);
  e.setIntegerField(desktop::kCGEventSourceStateID, kHidSystemStateId);
  return e;
}

bool isMouseDown(EventType type) {
  return type == EventType::leftMouseDown || type == EventType::rightMouseDown ||
         type == EventType::otherMouseDown;
}

// The hardware numbers the presses: a mouse down takes the next event number, and the
// drags and the release that follow carry it, so a window can tell its own press's
// release from another's.
void numberPress(World& world, Event& e) {
  // Counting and reading happen in one write, so no other press can slip in between. With the
  // counter at 4, a press raises it to 5 and its release reads 5 without raising it.
  const std::int64_t number = world.write([&](WorldState& s) {
    if (isMouseDown(e.type)) ++s.mousePressNumber;
    return s.mousePressNumber;
  });
  e.setIntegerField(desktop::kCGMouseEventNumber, number);
}

// The taps see the event first; then the HID system notes it and it acts on the desktop.
// A panel of this process the event lands on hears of it last, without the world's
// lock, and then the commands that waited for it run.
void inject(World& world, const Event& e) {
  // Called before the write and outside it, so a tap callback can read the desktop and still finds
  // it as it was before the event.
  world.taps().deliver(e);
  std::optional<PanelNotice> onPanel;
  const PostedEffects effects = world.write([&](WorldState& s) {
    // Noted in the same write as the effects, so nobody can read the changed desktop together with
    // the old idle time.
    s.lastHidInput = world.clock().now();
    // Worked out before the event is applied, from the windows as they stood when the event
    // arrived.
    onPanel = panelInputNotice(s, e);
    return applyPostedEvent(s, e);
  });
  // Pid 0 means that the event brings no app to the front.
  if (effects.activate != 0) world.activate(effects.activate);
  if (onPanel) world.tellPanels(*onPanel);
  runControlCommands(world, effects.commands);
}

// Both coordinates must be JSON numbers, whole or not; a missing one or a string such as "5" gives
// nothing, and the caller refuses the command.
std::optional<Point> pointOf(const json::Value& cmd) {
  const json::Value* x = json::find(cmd, "x");
  const json::Value* y = json::find(cmd, "y");
  if (!x || !y || !x->is_number() || !y->is_number()) return std::nullopt;
  return Point{x->get<double>(), y->get<double>()};
}

std::string click(World& world, const json::Value& cmd) {
  const std::optional<Point> at = pointOf(cmd);
  if (!at) return "give x and y";
  const std::string button = json::getString(cmd, "button").value_or("left");
  EventType down = EventType::leftMouseDown;
  EventType up = EventType::leftMouseUp;
  // The button number goes with the event type: 0 left, 1 right, 2 center. An unknown name returns
  // below, before any event has been made.
  std::int64_t number = 0;
  if (button == "right") {
    down = EventType::rightMouseDown;
    up = EventType::rightMouseUp;
    number = 1;
  } else if (button == "center") {
    down = EventType::otherMouseDown;
    up = EventType::otherMouseUp;
    number = 2;
  } else if (button != "left") {
    return "button must be left, right or center";
  }
  // The press runs through inject() completely, with its activation and its commands, before the
  // release is built. The release is numbered after the press and so carries the same number.
  for (const EventType type : {down, up}) {
    Event e = hardwareEvent(type, *at);
    e.setIntegerField(desktop::kCGMouseEventButtonNumber, number);
    e.setIntegerField(desktop::kCGMouseEventClickState, 1);
    numberPress(world, e);
    inject(world, e);
  }
  return "";
}

std::string key(World& world, const json::Value& cmd) {
  const std::optional<std::int64_t> code = json::getInt(cmd, "key_code");
  if (!code || *code < 0 || *code > 0xFFFF) return "give key_code 0...65535";
  const std::optional<std::int64_t> flags = json::getInt(cmd, "flags");
  // Looks for the key itself to tell missing flags, which mean 0, from flags that cannot be read
  // or are negative, which refuse the command.
  if (json::find(cmd, "flags") && (!flags || *flags < 0)) return "flags must be a mask";
  pid_t activates = 0;
  if (const json::Value* named = json::find(cmd, "activates")) {
    if (!named->is_string()) return "activates must be a bundle id";
    // Settled before any event is injected, so an unknown app leaves the desktop untouched.
    // Terminated apps are skipped, and the first running one with the id wins.
    activates = world.read([&](const WorldState& s) {
      for (const auto& a : s.apps)
        if (!a.info.terminated && a.info.bundleId == named->get<std::string>()) return a.info.pid();
      return pid_t{0};
    });
    if (activates == 0) return "no running app has bundle id " + named->get<std::string>();
  }
  // A key event carries the pointer's place, or the origin if the scene has no pointer.
  const Point at = world.read([](const WorldState& s) { return s.pointer.value_or(Point{}); });
  for (const EventType type : {EventType::keyDown, EventType::keyUp}) {
    Event e = hardwareEvent(type, at);
    e.flags = static_cast<std::uint64_t>(flags.value_or(0));
    e.setIntegerField(desktop::kCGKeyboardEventKeycode, *code);
    inject(world, e);
  }
  // Comes after both key events, so the taps see the press and the release while the earlier app
  // is still in front.
  if (activates != 0) world.activate(activates);
  return "";
}

std::string move(World& world, const json::Value& cmd) {
  const std::optional<Point> at = pointOf(cmd);
  if (!at) return "give x and y";
  inject(world, hardwareEvent(EventType::mouseMoved, *at));
  return "";
}

// The button a mouse event type belongs to: 0 left, 1 right, 2 other; moves are left's.
std::int64_t buttonOf(EventType type) {
  switch (type) {
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::rightMouseDragged:
      return 1;
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
    case EventType::otherMouseDragged:
      return 2;
    default:
      return 0;
  }
}

std::string mouse(World& world, const json::Value& cmd) {
  const std::optional<Point> at = pointOf(cmd);
  if (!at) return "give x and y";
  const std::optional<std::int64_t> number = json::getInt(cmd, "type");
  // The range is checked before the cast, because a larger number could wrap to a valid type:
  // 4294967297 becomes 1 in 32 bits.
  if (!number || *number < 0 || *number > 0xFFFFFFFF ||
      !isMouseEvent(static_cast<EventType>(*number)))
    return "type must be a mouse event type (1-7, 25-27)";
  const auto type = static_cast<EventType>(*number);
  Event e = hardwareEvent(type, *at);
  // An event some other source made stands in for the hardware's, with its fields.
  for (const auto& [key, field] : {std::pair{"source_pid", desktop::kCGEventSourceUnixProcessID},
                                   std::pair{"user_data", desktop::kCGEventSourceUserData},
                                   std::pair{"source_state", desktop::kCGEventSourceStateID}}) {
    // A key that is absent keeps the hardware's value. A bad one returns before numberPress() and
    // inject(), so it neither uses up a press number nor reaches a tap.
    if (!json::find(cmd, key)) continue;
    const std::optional<std::int64_t> value = json::getInt(cmd, key);
    if (!value) return std::string(key) + " must be an integer";
    e.setIntegerField(field, *value);
  }
  e.setIntegerField(desktop::kCGMouseEventButtonNumber, buttonOf(type));
  // A plain move belongs to no press, so it gets neither a click state nor a press number; drags
  // and releases take the number of the latest press.
  if (type != EventType::mouseMoved) {
    e.setIntegerField(desktop::kCGMouseEventClickState, 1);
    numberPress(world, e);
  }
  inject(world, e);
  return "";
}

std::string disableTaps(World& world, const json::Value& cmd) {
  const std::string reason = json::getString(cmd, "reason").value_or("timeout");
  if (reason == "timeout")
    world.taps().disableAll(EventType::tapDisabledByTimeout);
  else if (reason == "user_input")
    world.taps().disableAll(EventType::tapDisabledByUserInput);
  else
    return "reason must be timeout or user_input";
  return "";
}

}  // namespace

// Tries the names in turn; a command without "cmd" has an empty name and ends in the last answer.
// An empty answer means success.
std::string applyUserInputCommand(World& world, const json::Value& command) {
  const std::string name = json::getString(command, "cmd").value_or("");
  if (name == "user_click") return click(world, command);
  if (name == "user_key") return key(world, command);
  if (name == "user_move") return move(world, command);
  if (name == "user_mouse") return mouse(world, command);
  if (name == "disable_event_taps") return disableTaps(world, command);
  if (name == "set_event_taps") {
    const std::optional<bool> fails = json::getBool(command, "create_fails");
    // There is no default here, unlike the reason for disabling taps: leaving the value out is an
    // error.
    if (!fails) return "give create_fails as a boolean";
    world.taps().setCreateFails(*fails);
    return "";
  }
  return "not a user-input command: " + name;
}

}  // namespace orv::sim
