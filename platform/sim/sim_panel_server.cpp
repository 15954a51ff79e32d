// Panel input, panel coordinates and the panel commands of the simulated window server.
#include "platform/sim/sim_panel_server.h"

#include "platform/sim/scene.h"
#include "platform/sim/sim_input.h"

namespace orv::sim {
namespace {

using desktop::EventType;
using desktop::Point;

// Matches input events to this process's panels, flips coordinates between the world's top-left
// origin and AppKit's bottom-left one, and answers the panel commands. The flips all rest on the
// height of the first display in the list, so the state must hold at least one display. Events and
// drag ends both become a PanelNotice; for a drag, the notice is built while the state is locked
// and passed on after the write has returned.
double mainHeight(const WorldState& s) { return s.displays.front().bounds.size.height; }

bool isKeyEvent(EventType type) {
  return type == EventType::keyDown || type == EventType::keyUp ||
         type == EventType::flagsChanged;
}

const char* policyName(desktop::ActivationPolicy policy) {
  switch (policy) {
    case desktop::ActivationPolicy::regular:
      return "regular";
    case desktop::ActivationPolicy::accessory:
      return "accessory";
    case desktop::ActivationPolicy::prohibited:
      return "prohibited";
  }
  return "regular";
}

json::Value panelsJson(const WorldState& s) {
  json::Value panels = json::Value::array();
  for (const auto& w : s.windows) {
    // Ordinary app windows have no panel owner and are left out of the answer.
    if (!w.panelOwner) continue;
    panels.push_back({{"number", w.number},
                      {"title", w.title},
                      {"level", w.layer},
                      {"frame", rectJson(w.bounds)},
                      {"visible", s.shown(w)},
                      {"sharing", w.sharingNone ? "none" : "read_only"}});
  }
  // Stays null when no drag is running, so the "drag" key is in the answer either way.
  json::Value drag;
  if (s.panels.drag)
    drag = {{"window", s.panels.drag->window},
            {"path", s.panels.drag->path},
            {"operations", s.panels.drag->operations}};
  json::Value revealed = json::Value::array();
  for (const auto& path : s.panels.revealed) revealed.push_back(path);
  return {{"panels", panels},
          {"drag", drag},
          {"activation_policy", policyName(s.panels.activationPolicy)},
          {"revealed", revealed}};
}

json::Value endDrag(World& world, const json::Value& cmd, std::string& error) {
  const auto x = json::getNumber(cmd, "x");
  const auto y = json::getNumber(cmd, "y");
  const auto accepted = json::getInt(cmd, "operation");
  if (!x || !y) {
    error = "give x and y";
    return {};
  }
  // A missing operation is allowed and counts as 0, a target that accepts nothing. One that is
  // present must be a whole number of at least 0.
  if (json::find(cmd, "operation") && (!accepted || *accepted < 0)) {
    error = "operation must be NSDragOperation bits";
    return {};
  }
  // The check, the notice and the reset happen in one write, so two commands cannot both end the
  // same drag.
  std::optional<PanelNotice> ended = world.write([&](WorldState& s) -> std::optional<PanelNotice> {
    if (!s.panels.drag) return std::nullopt;
    PanelNotice notice;
    notice.kind = PanelNotice::Kind::dragEnded;
    notice.window = s.panels.drag->window;
    notice.screenPoint = toAppKitPoint(s, {*x, *y});
    // Only operations that both sides allow remain: a drag offering 3 on a target accepting 2 ends
    // with 2, and on one accepting 4 it ends with 0.
    notice.operation = static_cast<std::uint64_t>(accepted.value_or(0)) & s.panels.drag->operations;
    s.panels.drag.reset();
    return notice;
  });
  if (!ended) {
    error = "no drag is running";
    return {};
  }
  world.tellPanels(*ended);
  return {{"operation", ended->operation}};
}

}  // namespace

// The rectangle's bottom edge becomes its origin. On a display 800 high, y 10 with height 200
// gives 800 - 210 = 590, and flipping again gives 800 - 790 = 10.
Rect toAppKitRect(const WorldState& s, const Rect& r) {
  return {{r.origin.x, mainHeight(s) - r.maxY()}, r.size};
}

Rect fromAppKitRect(const WorldState& s, const Rect& r) {
  // The flip is its own inverse.
  return toAppKitRect(s, r);
}

Point toAppKitPoint(const WorldState& s, Point p) { return {p.x, mainHeight(s) - p.y}; }

std::optional<PanelNotice> panelInputNotice(const WorldState& s, const desktop::Event& event) {
  Point at;
  const SimWindow* w = nullptr;
  if (isMouseEvent(event.type)) {
    at = event.location;
    w = mouseWindow(s, event);
  } else if (isKeyEvent(event.type) && s.pointer) {
    // Key events are placed by the pointer, not by their own location; without a known pointer
    // there is no notice.
    at = *s.pointer;
    w = inputWindowAt(s, at);
  } else {
    return std::nullopt;
  }
  // If the window found is not a panel of this process, the event gives no notice.
  if (!w || !w->panelOwner) return std::nullopt;
  PanelNotice notice;
  notice.kind = PanelNotice::Kind::event;
  notice.window = w->number;
  notice.event.type = event.type;
  // Window coordinates have their origin at the window's bottom left.
  notice.event.locationInWindow = {at.x - w->bounds.minX(), w->bounds.maxY() - at.y};
  notice.event.cgEvent = event;
  return notice;
}

// An unknown or missing command name sets the error and returns a null value, so callers should
// look at the error first.
json::Value applyPanelCommand(World& world, const json::Value& command, std::string& error) {
  const std::string name = json::getString(command, "cmd").value_or("");
  if (name == "panels") return world.read([](const WorldState& s) { return panelsJson(s); });
  if (name == "end_drag") return endDrag(world, command, error);
  error = "not a panel command: " + name;
  return {};
}

}  // namespace orv::sim
