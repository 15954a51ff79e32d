// Posting events into the simulated desktop's log.
#include "platform/sim/sim_events.h"

#include "base/text/text.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_panel_server.h"

namespace orv::sim {

std::optional<desktop::EventSource> SimEvents::createSource(desktop::EventSourceStateID state) {
  desktop::EventSource source;
  source.stateId = state == desktop::EventSourceStateID::privateState
                       ? nextPrivateStateId_.fetch_add(1)
                       : static_cast<std::int64_t>(state);
  return source;
}

void SimEvents::post(desktop::EventTapLocation tap, const desktop::Event& event) {
  world_->taps().deliver(event);
  std::optional<PanelNotice> onPanel;
  const pid_t activated = world_->write([&](WorldState& s) {
    if (s.postedEvents.size() >= kPostedEventLogLimit) s.postedEvents.pop_front();
    s.postedEvents.push_back({tap, event, inputReceiver(s, event)});
    if (tap == desktop::EventTapLocation::hid) s.lastHidInput = s.clock->now();
    onPanel = panelInputNotice(s, event);
    applyKeyEvent(s, event);
    return applyPostedEvent(s, event);
  });
  // The activation observers and the panels hear of it without the world's lock.
  if (activated != 0) world_->activate(activated);
  if (onPanel) world_->tellPanels(*onPanel);
}

double SimEvents::secondsSinceLastEvent(desktop::EventSourceStateID /*state*/) const {
  return world_->read([](const WorldState& s) { return secondsSinceLastHidEvent(s); });
}

json::Value postedEventJson(const PostedEvent& posted) {
  const desktop::Event& e = posted.event;
  json::Value fields = json::Value::object();
  for (const auto& [field, value] : e.fields) fields[std::to_string(field)] = value;
  json::Value out{{"tap", static_cast<std::uint32_t>(posted.tap)},
                  {"type", static_cast<std::uint32_t>(e.type)},
                  {"x", e.location.x},
                  {"y", e.location.y},
                  {"flags", e.flags},
                  {"fields", fields},
                  {"receiver", posted.receiver}};
  if (!e.unicodeString.empty()) out["text"] = text::fromUtf16(e.unicodeString);
  return out;
}

}  // namespace orv::sim
