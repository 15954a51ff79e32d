// The permission guide's window and its event filter.
#include "pilotd/consent/perm_guide_panel.h"

#include <chrono>

#include "pilotd/consent/perm_guide_placement.h"
#include "pilotd/consent/real_click.h"
#include "pilotd/core/helper_pid.h"

namespace pilotd {

namespace {

// The guide process posts no events, so it has no event source of its own whose state
// id a click could carry.
constexpr std::int64_t kGuideSourceStateID = 0;

}  // namespace

// Builds the guide's window and puts a click filter in front of its event routing. The panel is
// made hidden with fixed settings; its first orderFrontRegardless records a time, and sendEvent
// passes the seconds since then to consentPanelDelivers to decide whether an event goes on.
// Showing the underlying window directly would leave that time unset, and the filter would treat
// the panel as not yet shown.
orv::desktop::PanelSettings permGuidePanelSettings() {
  return {.title = "ORV permission guide",
          .styleMask = orv::desktop::kWindowStyleMaskNonactivatingPanel,
          .level = orv::desktop::kFloatingWindowLevel,
          .collectionBehavior = orv::desktop::kCollectionBehaviorCanJoinAllSpaces |
                                orv::desktop::kCollectionBehaviorIgnoresCycle |
                                orv::desktop::kCollectionBehaviorFullScreenAuxiliary,
          .sharing = orv::desktop::WindowSharing::none,
          .opaque = false,
          .hasShadow = true,
          .hidesOnDeactivate = false,
          .becomesKeyOnlyIfNeeded = true,
          .releasedWhenClosed = false,
          .animationBehavior = orv::desktop::kWindowAnimationBehaviorNone,
          .excludedFromWindowsMenu = true,
          .movableByWindowBackground = true,
          .restorable = false,
          .canBecomeKey = false,
          .canBecomeMain = false};
}

void PermGuidePanel::orderFrontRegardless() {
  // Only the first call sets the time, so bringing the panel forward again does not restart the
  // delay before clicks count.
  if (!shownAt_) shownAt_ = clock_.now();
  window().orderFrontRegardless();
}

void PermGuidePanel::sendEvent(const orv::desktop::WindowEvent& event) {
  // Stays empty until the panel is shown, which the filter can tell apart from zero seconds; 400
  // ms becomes 0.4.
  std::optional<double> shownFor;
  if (shownAt_) shownFor = std::chrono::duration<double>(clock_.now() - *shownAt_).count();
  // Points into the event itself, so it is valid only during this call; null means there is no
  // Core Graphics event.
  const orv::desktop::Event* cg = event.cgEvent ? &*event.cgEvent : nullptr;
  if (!consentPanelDelivers(ConsentPanel::permGuide, static_cast<std::uint32_t>(event.type), cg,
                            shownFor, kHelperPid(), kGuideSourceStateID))
    return;
  Panel::sendEvent(event);
}

std::shared_ptr<PermGuidePanel> makePermGuidePanel(orv::desktop::Panels& panels,
                                                   const orv::desktop::Clock& clock) {
  // The panel keeps a reference to the clock, so the clock must outlive it.
  return orv::panel_kit::Panel::make<PermGuidePanel>(
      panels, orv::desktop::Rect{{0, 0}, kPermGuideAddSize}, permGuidePanelSettings(), clock);
}

}  // namespace pilotd
