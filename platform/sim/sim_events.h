// Event posting on the simulated desktop: private event sources with their own state
// ids, a log of every posted event with its fields, which the control channel reads
// back ("posted_events"), and the events' effects on the desktop (sim_input.h).
//
// The log keeps the newest kPostedEventLogLimit events, so a long demo session cannot
// grow it without bound.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "base/json/json.h"
#include "platform/desktop/events.h"
#include "platform/sim/world.h"

namespace orv::sim {

/// The most events the log keeps; older ones are dropped first.
inline constexpr std::size_t kPostedEventLogLimit = 10000;

class SimEvents final : public desktop::EventPosting {
 public:
  explicit SimEvents(std::shared_ptr<World> world) : world_(std::move(world)) {}

  [[nodiscard]] std::optional<desktop::EventSource> createSource(
      desktop::EventSourceStateID state) override;
  void post(desktop::EventTapLocation tap, const desktop::Event& event) override;
  /// Every state sees the HID system's input: events posted at the HID level, key
  /// events and the user's own input (sim_text.h).
  [[nodiscard]] double secondsSinceLastEvent(desktop::EventSourceStateID state) const override;

 private:
  std::shared_ptr<World> world_;
  // Private sources get ids of their own, well away from the system's 0 and 1.
  std::atomic<std::int64_t> nextPrivateStateId_{1000};
};

/// One logged event as the control channel writes it: "tap", "type", "x", "y",
/// "flags", "fields" (field number as a decimal string -> value), "receiver", "window",
/// for a release "drop_receiver", for a window with a web area "page" and, for keyboard
/// text, "text".
json::Value postedEventJson(const PostedEvent& posted);

}  // namespace orv::sim
