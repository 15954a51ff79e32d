// The permission guide's window: a floating, non-activating panel that never becomes
// key or main, lets through only real hardware mouse input (the consent panels'
// real-click filter) and drops the keyboard, so that neither an agent's posted clicks
// nor typing can act on the guide.
#pragma once

#include <memory>
#include <optional>

#include "platform/desktop/clock.h"
#include "platform/desktop/panels.h"
#include "platform/panel_kit/panel.h"

namespace pilotd {

/// The guide's window settings: "ORV permission guide", a non-activating borderless
/// panel (style 128) on the floating level (3), on every space and outside the window
/// cycle (321), transparent with a shadow, unreadable by other processes, never key or
/// main, movable by its background.
orv::desktop::PanelSettings permGuidePanelSettings();

class PermGuidePanel : public orv::panel_kit::Panel {
 public:
  explicit PermGuidePanel(const orv::desktop::Clock& clock) : clock_(clock) {}

  /// When the panel was first ordered to the front; none before that.
  [[nodiscard]] std::optional<orv::desktop::Clock::TimePoint> shownAt() const { return shownAt_; }

  /// Records the first showing time, then orders the panel front without activating
  /// the process.
  void orderFrontRegardless();

  /// The real-click filter, then the toolkit's routing for what passes.
  void sendEvent(const orv::desktop::WindowEvent& event) override;

 private:
  const orv::desktop::Clock& clock_;
  std::optional<orv::desktop::Clock::TimePoint> shownAt_;
};

/// The guide window, 260 x 208 at the origin, not shown yet.
std::shared_ptr<PermGuidePanel> makePermGuidePanel(orv::desktop::Panels& panels,
                                                   const orv::desktop::Clock& clock);

}  // namespace pilotd
