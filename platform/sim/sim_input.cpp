// Posted input, the pointer and hit testing on the simulated desktop.
#include "platform/sim/sim_input.h"

#include <algorithm>
#include <iterator>

#include "base/log/log.h"
#include "platform/sim/control_channel.h"

namespace orv::sim {

namespace {

using desktop::EventType;
using desktop::Point;

// A window with no more opacity than this takes no mouse input.
constexpr double kInputAlpha = 0.01;

// Drags and moves are neither press nor release, so `mouseWindow` routes them by whether a grab is
// held.
bool isPress(EventType type) {
  return type == EventType::leftMouseDown || type == EventType::rightMouseDown ||
         type == EventType::otherMouseDown;
}

bool isRelease(EventType type) {
  return type == EventType::leftMouseUp || type == EventType::rightMouseUp ||
         type == EventType::otherMouseUp;
}

// A press on a normal window raises it and brings its app to the front; floating
// panels, the Dock and the menu bar take presses without activating anything.
pid_t pressAt(WorldState& s, Point p) {
  const SimWindow* w = inputWindowAt(s, p);
  // Leaving before the raise means that a press on a panel or on another layer changes neither the
  // window order nor the front app.
  if (!w || w->layer != 0 || w->panelOwner) return 0;
  // The pid is copied before the raise, because the raise rotates the window list and `w` may then
  // point at a different window.
  const pid_t pid = w->pid;
  raiseWindowInApp(s, w->number);
  const SimApp* app = s.app(pid);
  // The raise above stands even when 0 is answered here: an app already in front, or one that may
  // not be activated, still gets its pressed window ahead of its others.
  if (!app || s.front == pid ||
      app->info.activationPolicy == desktop::ActivationPolicy::prohibited)
    return 0;
  return pid;
}

// Counts one more event for what waits on events: raises that come due happen now, and
// commands that come due are answered for the caller to run.
std::vector<json::Value> countEvent(WorldState& s) {
  // Due windows are collected in the order they were scheduled and raised after the erase, so of
  // two in one layer that come due together the later one ends on top.
  std::vector<WindowId> raises;
  std::erase_if(s.pendingRaises, [&](PendingRaise& r) {
    // With a count of 2, the first event leaves 1 and keeps the entry; the second reaches 0, which
    // raises the window and removes the entry.
    if (--r.afterEvents > 0) return false;
    raises.push_back(r.number);
    return true;
  });
  for (WindowId number : raises) bringToFront(s, number);
  std::vector<json::Value> commands;
  std::erase_if(s.pendingCommands, [&](PendingCommands& p) {
    if (--p.afterEvents > 0) return false;
    commands.insert(commands.end(), p.commands.begin(), p.commands.end());
    return true;
  });
  return commands;
}

// The whole list is checked before anything is queued, so one bad entry leaves no part of it
// scheduled. Only the presence of a "cmd" string is checked here; a command that names something
// absent is accepted now and fails when it runs.
std::string scheduleCommands(World& world, const json::Value& command) {
  const std::optional<std::int64_t> after = json::getInt(command, "after_events");
  const json::Value* list = json::find(command, "commands");
  if (!after || *after < 1 || !list || !list->is_array() || list->empty())
    return "give after_events >= 1 and commands, a list of control commands";
  PendingCommands pending;
  pending.afterEvents = static_cast<std::uint64_t>(*after);
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (!json::getString((*list)[i], "cmd"))
      return "commands[" + std::to_string(i) + "]: must be a control command";
    pending.commands.push_back((*list)[i]);
  }
  world.write([&](WorldState& s) { s.pendingCommands.push_back(std::move(pending)); });
  return "";
}

// Asking for exactly four members as well as the four numbers refuses extra keys along with
// missing ones. A width or height of 0 is accepted, a negative one is not.
std::optional<Rect> rectFrom(const json::Value& v) {
  const auto x = json::getNumber(v, "x");
  const auto y = json::getNumber(v, "y");
  const auto width = json::getNumber(v, "width");
  const auto height = json::getNumber(v, "height");
  if (!v.is_object() || v.size() != 4 || !x || !y || !width || !height || *width < 0 ||
      *height < 0)
    return std::nullopt;
  return Rect{{*x, *y}, {*width, *height}};
}

// `out` is filled while the entry is read, so after an error it may be half written; `readAXHits`
// therefore passes an element of a scratch list. The entry needs one rectangle and exactly one
// target.
std::string readAXHit(const json::Value& entry, const std::string& path, const WorldState& s,
                      AXHitOverride& out) {
  if (!entry.is_object()) return path + ": must be an object";
  int targets = 0;
  for (const auto& [key, value] : entry.items()) {
    if (key == "rect") {
      const std::optional<Rect> rect = rectFrom(value);
      if (!rect) return path + ".rect: must be a rectangle {x, y, width, height}";
      out.rect = *rect;
      // Skips the count below, since the rectangle says where the override applies and is not a
      // target.
      continue;
    }
    const std::optional<std::int64_t> n = json::asInt(value);
    if (key == "window") {
      // The range is checked before the cast, so 4294967298 is refused and cannot wrap round to
      // window 2. Zero is refused too, because `systemWideHit` takes a window of 0 to mean that
      // the override names none.
      if (!n || *n <= 0 || *n > UINT32_MAX || !s.window(static_cast<WindowId>(*n)))
        return path + ".window: names no window of the scene";
      out.window = static_cast<WindowId>(*n);
    } else if (key == "app") {
      if (!n || !s.app(static_cast<pid_t>(*n))) return path + ".app: names no app of the scene";
      out.app = static_cast<pid_t>(*n);
    } else if (key == "error") {
      // 0 would mean success, so only negative values pass, such as -25212.
      if (!n || *n >= 0 || *n < INT32_MIN) return path + ".error: must be a negative AX error";
      out.error = static_cast<desktop::AXError>(*n);
    } else {
      return path + ": unknown key '" + key + "'";
    }
    ++targets;
  }
  // Checked after the loop, so the keys may come in any order.
  if (!entry.contains("rect")) return path + ".rect: is required";
  if (targets != 1) return path + ": give one of window, app or error";
  return "";
}

}  // namespace

// Scroll wheels fall to the default, so they neither move the pointer in `applyPostedEvent` nor
// follow the mouse grab.
bool isMouseEvent(EventType type) {
  switch (type) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::rightMouseDragged:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
    case EventType::otherMouseDragged:
      return true;
    default:
      return false;
  }
}

// The window list runs from front to back, with higher layers first. Raising 2 in the order 3
// (layer 25), 4 (layer 3), 5, 1, 2 (layer 0) takes it out and puts it before 5, the first window
// not above its layer, which gives 3, 4, 2, 5, 1. An unknown number changes nothing.
void bringToFront(WorldState& s, WindowId number) {
  auto it = std::find_if(s.windows.begin(), s.windows.end(),
                         [&](const SimWindow& w) { return w.number == number; });
  if (it == s.windows.end()) return;
  // The window is moved out first, because the erase destroys the element and invalidates `it`.
  SimWindow moved = std::move(*it);
  s.windows.erase(it);
  // Searched only after the erase, so that `at` is a valid position in the shortened list. With no
  // window at or below the layer it is the end, and the window goes to the back.
  auto at = std::find_if(s.windows.begin(), s.windows.end(),
                         [&](const SimWindow& w) { return w.layer <= moved.layer; });
  s.windows.insert(at, std::move(moved));
}

std::optional<PointerFreeze> pointerFreezeNamed(std::string_view name) {
  if (name == "none") return PointerFreeze::none;
  if (name == "events") return PointerFreeze::events;
  if (name == "all") return PointerFreeze::all;
  return std::nullopt;
}

// The list runs front to back, so the first match is the topmost. The opacity test is strict: an
// alpha of exactly 0.01 is passed over. The pointer leads into `s.windows`, so take what is needed
// from it before reordering the list.
const SimWindow* inputWindowAt(const WorldState& s, Point p) {
  for (const SimWindow& w : s.windows) {
    if (s.shown(w) && w.bounds.contains(p) && w.alpha > kInputAlpha && !w.clickThrough) return &w;
  }
  return nullptr;
}

// Goes down one level per call and answers `root` when no child holds the point. The frame of
// `root` itself is not tested, so a caller gets it back even for a point outside it.
NodeId deepestElementAt(const WorldState& s, NodeId root, Point p) {
  const AXNode* n = s.liveNode(root);
  if (!n) return root;
  for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) {
    const AXNode* c = s.liveNode(*it);
    // A child that is gone, or that lacks a position or a size of the right type, is skipped
    // together with everything below it.
    if (!c) continue;
    auto pos = c->attributes.find("AXPosition");
    auto size = c->attributes.find("AXSize");
    if (pos == c->attributes.end() || size == c->attributes.end() ||
        !pos->second.is<Point>() || !size->second.is<desktop::Size>())
      continue;
    // The search commits to the first child that holds the point, counted from the top; siblings
    // beneath it are not tried, even if it has no deeper match.
    if (Rect{*pos->second.get<Point>(), *size->second.get<desktop::Size>()}.contains(p))
      return deepestElementAt(s, *it, p);
  }
  return root;
}

void raiseWindowInApp(WorldState& s, WindowId number) {
  auto it = std::find_if(s.windows.begin(), s.windows.end(),
                         [&](const SimWindow& w) { return w.number == number; });
  if (it == s.windows.end()) return;
  // The app's front-most window of that layer is this one or lies before it.
  auto first = std::find_if(s.windows.begin(), it, [&](const SimWindow& w) {
    return w.pid == it->pid && w.layer == it->layer;
  });
  // Moves the window to the place of `first` and shifts those between back by one, in their old
  // order. Raising Mail's 2 in 3, 4, 5, 1, 2 finds Mail's 5 as `first` and gives 3, 4, 2, 5, 1, so
  // Notes' 1 is passed as well. When the window is already first, nothing moves.
  std::rotate(first, it, std::next(it));
}

SystemWideHit systemWideHit(const WorldState& s, Point p) {
  // The element of a window at the point: its deepest element, or the app's element
  // for a window without one.
  const auto inWindow = [&](const SimWindow& w) -> NodeId {
    const SimApp* owner = s.app(w.pid);
    if (!owner) return 0;
    return w.axNode != 0 ? deepestElementAt(s, w.axNode, p) : owner->root;
  };
  NodeId node = 0;
  // Where overrides overlap, the first in the list wins.
  const auto hit = std::find_if(s.axHits.begin(), s.axHits.end(),
                                [&](const AXHitOverride& o) { return o.rect.contains(p); });
  if (hit == s.axHits.end()) {
    if (const SimWindow* w = inputWindowAt(s, p)) node = inWindow(*w);
  } else if (hit->window != 0) {
    // The window is used even if the point lies outside it or other windows cover it. If it has
    // gone since the override was set, the answer is no element, not the window really at the
    // point.
    if (const SimWindow* w = s.window(hit->window)) node = inWindow(*w);
  } else if (hit->app != 0) {
    if (const SimApp* app = s.app(hit->app)) node = app->root;
  } else {
    // The error is answered without a delay, since no app is involved and the hang and latency
    // keep their defaults.
    return {0, hit->error};
  }
  const AXNode* n = node != 0 ? s.liveNode(node) : nullptr;
  // The struct's defaults make this "no value", the answer for bare desktop and for an element
  // that is no longer live.
  if (!n) return {};
  const SimApp* app = s.app(n->owner);
  return {node, desktop::kAXErrorSuccess, app->unresponsive, app->axLatency};
}

// Call this before `inputLanding`, which takes a wheel's location as it finds it.
desktop::Event asDelivered(const WorldState& s, desktop::Event event) {
  if (event.type == EventType::scrollWheel && s.pointer) event.location = *s.pointer;
  return event;
}

const SimWindow* mouseWindow(const WorldState& s, const desktop::Event& event) {
  if (isPress(event.type) || !s.mouseGrab) return inputWindowAt(s, event.location);
  // A grab on window 0 is still a grab: after a press on the bare desktop, a drag across a window
  // reaches nothing.
  return s.mouseGrab->window != 0 ? s.window(s.mouseGrab->window) : nullptr;
}

// Ask this before `applyPostedEvent` handles the event: a release clears the grab there, and would
// afterwards seem to land on the window under its point.
InputLanding inputLanding(const WorldState& s, const desktop::Event& event) {
  InputLanding landing;
  if (isMouseEvent(event.type) || event.type == EventType::scrollWheel) {
    // A wheel ignores the grab, so it can reach another window while a button is held.
    const SimWindow* w = event.type == EventType::scrollWheel ? inputWindowAt(s, event.location)
                                                              : mouseWindow(s, event);
    if (w) {
      landing.receiver = w->pid;
      landing.window = w->number;
    }
    if (isRelease(event.type)) {
      const SimWindow* under = inputWindowAt(s, event.location);
      // For a release, 0 says that the drop lands on no app; for other events the field stays
      // empty.
      landing.dropReceiver = under ? under->pid : 0;
    }
  } else if (event.type == EventType::keyDown || event.type == EventType::keyUp ||
             event.type == EventType::flagsChanged) {
    if (const SimApp* app = s.keyboardFocusApp()) landing.receiver = app->info.pid();
  }
  return landing;
}

PostedEffects applyPostedEvent(WorldState& s, const desktop::Event& event) {
  PostedEffects effects;
  if (isMouseEvent(event.type)) {
    // A pointer that has no position stays without one; events do not give it one.
    if (s.pointer && s.pointerFreeze == PointerFreeze::none) s.pointer = event.location;
    if (isPress(event.type)) {
      // The window is looked up and its number and pid copied into the grab before `pressAt`
      // reorders the list.
      const SimWindow* w = inputWindowAt(s, event.location);
      s.mouseGrab = MouseGrab{w ? w->number : 0, w ? w->pid : 0};
      effects.activate = pressAt(s, event.location);
    } else if (isRelease(event.type)) {
      s.mouseGrab.reset();
    }
  }
  // Counted last, and for key and scroll events too, so a raise that comes due on a press cannot
  // change which window that press hit.
  effects.commands = countEvent(s);
  return effects;
}

// A failed command does not stop those after it. An answer without "ok" counts as a failure.
void runControlCommands(World& world, const std::vector<json::Value>& commands) {
  for (const json::Value& command : commands) {
    const json::Value answer = handleControlLine(world, json::dump(command));
    if (!answer.value("ok", false))
      orv::log::line("[desktop-sim] ", "a command run after events failed: " + json::dump(command) +
                                           " answered " + json::dump(answer));
  }
}

// The "events" mode does not hold back a warp; only "all" does.
void warpPointer(WorldState& s, Point p) {
  if (s.pointer && s.pointerFreeze != PointerFreeze::all) s.pointer = p;
}

std::string readAXHits(const json::Value& list, const WorldState& s,
                       std::vector<AXHitOverride>& out) {
  if (!list.is_array()) return "ax_hits: must be a list";
  // Entries are read into a scratch list and `out` is replaced only once all of them pass, so a
  // bad list leaves the old overrides in place.
  std::vector<AXHitOverride> hits(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string error =
        readAXHit(list[i], "ax_hits[" + std::to_string(i) + "]", s, hits[i]);
    if (!error.empty()) return error;
  }
  out = std::move(hits);
  return "";
}

std::string applyInputCommand(World& world, const json::Value& command) {
  const std::string name = json::getString(command, "cmd").value_or("");
  if (name == "set_pointer_freeze") {
    const std::optional<std::string> mode = json::getString(command, "mode");
    const std::optional<PointerFreeze> freeze = mode ? pointerFreezeNamed(*mode) : std::nullopt;
    if (!freeze) return "mode must be none, events or all";
    world.write([&](WorldState& s) { s.pointerFreeze = *freeze; });
    return "";
  }
  if (name == "set_ax_hits") {
    const json::Value* list = json::find(command, "ax_hits");
    if (!list) return "give ax_hits";
    // Checking and storing happen under one write, so the windows and apps named are those of the
    // very state that takes the overrides.
    return world.write([&](WorldState& s) { return readAXHits(*list, s, s.axHits); });
  }
  if (name == "raise_window_after") {
    const std::optional<std::int64_t> number = json::getInt(command, "number");
    const std::optional<std::int64_t> after = json::getInt(command, "after_events");
    if (!number || !after || *after < 1) return "give number and after_events >= 1";
    return world.write([&](WorldState& s) -> std::string {
      // The window must exist now, but may close before the raise comes due; `bringToFront` then
      // does nothing.
      if (*number <= 0 || *number > UINT32_MAX || !s.window(static_cast<WindowId>(*number)))
        return "no window has number " + std::to_string(*number);
      s.pendingRaises.push_back(
          {static_cast<WindowId>(*number), static_cast<std::uint64_t>(*after)});
      return "";
    });
  }
  if (name == "after_events") return scheduleCommands(world, command);
  return "not an input command: " + name;
}

}  // namespace orv::sim
