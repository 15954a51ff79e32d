// The real-click predicate and the routing of a consent panel's events.
#include "pilotd/consent/real_click.h"

#include "pilotd/confinement/helper_tag.h"

namespace pilotd {
namespace {

// The HID system state: events the window server received from the hardware.
constexpr std::int64_t kHIDSystemState =
    static_cast<std::int64_t>(orv::desktop::EventSourceStateID::hidSystemState);

// The range test must come before the shift, since shifting a 64-bit value by 64 or more is
// undefined. Types from 64 up are therefore in no mask.
bool inMask(std::uint64_t mask, std::uint32_t eventType) {
  return eventType < 64 && ((mask >> eventType) & 1U) != 0;
}

}  // namespace

bool pairingAcceptsClick(std::int64_t sourcePid, std::int64_t sourceStateID, std::int64_t userData,
                         std::int32_t /*selfPid*/, std::int64_t ourStateID, double shownFor) {
  // The own-state test matters only when ourStateID is 1, because the term before it has already
  // required state 1. A shownFor that is not a number fails the last comparison, so the click is
  // refused.
  return userData != kHelperTag && sourcePid == 0 && sourceStateID == kHIDSystemState &&
         !(ourStateID != 0 && sourceStateID == ourStateID) && shownFor >= kPairingClickGuardSeconds;
}

PanelEventClass consentEventClass(ConsentPanel panel, std::uint32_t eventType) {
  const std::uint64_t filtered =
      panel == ConsentPanel::pairing ? kPairingFilteredTypes : kPermGuideFilteredTypes;
  if (inMask(filtered, eventType)) return PanelEventClass::filtered;
  if (inMask(kConsentKeyboardTypes, eventType)) return PanelEventClass::dropped;
  return PanelEventClass::delivered;
}

bool consentPanelDelivers(ConsentPanel panel, std::uint32_t eventType,
                          const orv::desktop::Event* cgEvent, std::optional<double> shownFor,
                          std::int32_t selfPid, std::int64_t ourStateID) {
  // The type alone settles delivered and dropped events, so those may come without an event or a
  // shown time.
  switch (consentEventClass(panel, eventType)) {
    case PanelEventClass::delivered:
      return true;
    case PanelEventClass::dropped:
      return false;
    case PanelEventClass::filtered:
      break;
  }
  // Both are dereferenced below, so this check has to come first; a filtered event that lacks
  // either one is refused.
  if (cgEvent == nullptr || !shownFor) return false;
  return pairingAcceptsClick(cgEvent->integerField(orv::desktop::kCGEventSourceUnixProcessID),
                             cgEvent->integerField(orv::desktop::kCGEventSourceStateID),
                             cgEvent->integerField(orv::desktop::kCGEventSourceUserData), selfPid,
                             ourStateID, *shownFor);
}

}  // namespace pilotd
