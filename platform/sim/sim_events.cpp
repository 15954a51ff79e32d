// Posting events into the simulated desktop's log.
#include "platform/sim/sim_events.h"

#include "base/text/text.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_panel_server.h"

namespace orv::sim {

namespace {

// What AXURL of a web area holds, as text.
std::string pageAddress(const AXNode& webArea) {
  const auto url = webArea.attributes.find("AXURL");
  if (url == webArea.attributes.end()) return "";
  // The attribute may hold a Url or a plain string. Any other type gives an empty string, which
  // postedEventJson takes to mean no page.
  if (const auto* value = url->second.get<desktop::Url>()) return value->text;
  if (const auto* text = url->second.get<std::string>()) return *text;
  return "";
}

}  // namespace

std::optional<desktop::EventSource> SimEvents::createSource(desktop::EventSourceStateID state) {
  desktop::EventSource source;
  // Each private source takes the next number, 1000 then 1001 and so on; the atomic step keeps
  // them distinct across threads. Other states use their own enum value.
  source.stateId = state == desktop::EventSourceStateID::privateState
                       ? nextPrivateStateId_.fetch_add(1)
                       : static_cast<std::int64_t>(state);
  return source;
}

void SimEvents::post(desktop::EventTapLocation tap, const desktop::Event& event) {
  // The event is first resolved against the current state. The taps then get it with no lock held
  // and before it is logged.
  const desktop::Event delivered =
      world_->read([&](const WorldState& s) { return asDelivered(s, event); });
  world_->taps().deliver(delivered);
  std::optional<PanelNotice> onPanel;
  const PostedEffects effects = world_->write([&](WorldState& s) {
    // Making room before the push keeps the log within its limit: at 10000 entries one leaves and
    // one enters.
    if (s.postedEvents.size() >= kPostedEventLogLimit) s.postedEvents.pop_front();
    // The landing is worked out before the effects below change the desktop, so the log names the
    // window and receiver as they were when the event arrived.
    const InputLanding landing = inputLanding(s, delivered);
    const SimWindow* reached = landing.window != 0 ? s.window(landing.window) : nullptr;
    const AXNode* page = reached ? s.webArea(*reached) : nullptr;
    s.postedEvents.push_back({tap, delivered, landing.receiver, landing.window,
                              landing.dropReceiver, page ? pageAddress(*page) : ""});
    // Only posts at the HID tap restart the idle time here; other taps leave it to the effects
    // that follow.
    if (tap == desktop::EventTapLocation::hid) s.lastHidInput = s.clock->now();
    onPanel = panelInputNotice(s, delivered);
    applyKeyEvent(s, delivered);
    return applyPostedEvent(s, delivered);
  });
  // The activation observers, the panels and the commands that came due run without the
  // world's lock.
  if (effects.activate != 0) world_->activate(effects.activate);
  if (onPanel) world_->tellPanels(*onPanel);
  runControlCommands(*world_, effects.commands);
}

double SimEvents::secondsSinceLastEvent(desktop::EventSourceStateID /*state*/) const {
  return world_->read([](const WorldState& s) { return secondsSinceLastHidEvent(s); });
}

json::Value postedEventJson(const PostedEvent& posted) {
  const desktop::Event& e = posted.event;
  json::Value fields = json::Value::object();
  // JSON object keys are strings, so the numeric field ids are written in decimal.
  for (const auto& [field, value] : e.fields) fields[std::to_string(field)] = value;
  json::Value out{{"tap", static_cast<std::uint32_t>(posted.tap)},
                  {"type", static_cast<std::uint32_t>(e.type)},
                  {"x", e.location.x},
                  {"y", e.location.y},
                  {"flags", e.flags},
                  {"fields", fields},
                  {"receiver", posted.receiver},
                  {"window", posted.window}};
  // Optional parts are left out when absent instead of being written as null or empty.
  if (posted.dropReceiver) out["drop_receiver"] = *posted.dropReceiver;
  if (!posted.page.empty()) out["page"] = posted.page;
  if (!e.unicodeString.empty()) out["text"] = text::fromUtf16(e.unicodeString);
  return out;
}

}  // namespace orv::sim
