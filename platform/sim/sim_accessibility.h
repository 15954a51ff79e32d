// Accessibility elements of the simulated desktop's apps.
//
// An element is a node id plus the process instance that owns it; every call reads the
// world under its lock, so an element whose node is gone, or whose process ended (even
// when a new process got its pid), answers kAXErrorInvalidUIElement. Without the
// Accessibility grant every call answers kAXErrorAPIDisabled. An app marked
// unresponsive makes every call wait out the element's messaging time-out on the clock
// and answer kAXErrorCannotComplete.
#pragma once

#include <memory>

#include "platform/desktop/ax_element.h"
#include "platform/sim/world.h"

namespace orv::sim {

/// The messaging time-out of an element that was never given one (the system's).
inline constexpr float kDefaultMessagingTimeout = 6.0F;

class SimAccessibility final : public desktop::Accessibility {
 public:
  explicit SimAccessibility(std::shared_ptr<World> world) : world_(std::move(world)) {}
  [[nodiscard]] desktop::AXElementRef applicationElement(pid_t pid) override;
  [[nodiscard]] desktop::AXElementRef systemWideElement() override;

  /// The element of one node (for tests and the control channel).
  [[nodiscard]] desktop::AXElementRef element(NodeId node) const;

 private:
  std::shared_ptr<World> world_;
};

/// The node an element of the simulated desktop stands for; 0 for the system-wide
/// element and for elements that are not the simulated desktop's.
NodeId nodeOfElement(const desktop::AXElement& element);

}  // namespace orv::sim
