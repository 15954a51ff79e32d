// The real-click filter of the consent panels: which events a panel lets through to
// its buttons, its tile and itself.
//
// A consent panel asks the person at the machine, so only input that came from the
// hardware may answer it: never an event pilotd posted (its user-data mark or its own
// event-source state), never an event another process made (a source pid), never one
// that did not come from the HID system state, and never a click in the first 0.4 s
// after the panel first appeared, before the person can have read it. Keyboard events
// never reach a panel at all; other events (moves, scrolls) pass untouched.
//
// Both panels route their events here: the pairing panel and the permission guide
// filter slightly different sets of mouse types (the guide also filters right and
// other mouse drags). The panels themselves and the pairing panel's click counts are
// built on top of these functions.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/desktop/events.h"

namespace pilotd {

/// A panel ignores clicks until it has been shown this long, in seconds.
inline constexpr double kPairingClickGuardSeconds = 0.4;

/// The mouse event types each panel filters, as bit masks over the event type numbers.
/// Pairing: left, right and other mouse down and up, and left mouse dragged.
inline constexpr std::uint64_t kPairingFilteredTypes = 0x600005e;
/// Permission guide: the pairing panel's types plus right and other mouse dragged.
inline constexpr std::uint64_t kPermGuideFilteredTypes = 0xe0000de;
/// Key down, key up and modifier flags changed: dropped by both panels.
inline constexpr std::uint64_t kConsentKeyboardTypes = 0x1c00;

/// The two consent panels.
enum class ConsentPanel { pairing, permGuide };

/// What a panel does with an event of a given type before looking at the event itself.
enum class PanelEventClass {
  filtered,   ///< a mouse type the panel filters: delivered only when the real-click test passes
  dropped,    ///< a keyboard type: never delivered
  delivered,  ///< anything else: delivered normally
};

/// The real-click predicate. True only when the event does not carry pilotd's mark,
/// names no source process, comes from the HID system state (1), does not come from
/// pilotd's own event-source state (`ourStateID`, 0 when pilotd has none), and the
/// panel has been shown for at least kPairingClickGuardSeconds. `selfPid` is taken and
/// not used: an event of pilotd's own process is already refused by the source pid.
bool pairingAcceptsClick(std::int64_t sourcePid, std::int64_t sourceStateID, std::int64_t userData,
                         std::int32_t selfPid, std::int64_t ourStateID,
                         double shownFor = std::numeric_limits<double>::infinity());

/// The class of an event type number for a panel.
PanelEventClass consentEventClass(ConsentPanel panel, std::uint32_t eventType);

/// The routing of one incoming event: whether the panel delivers it. A filtered event
/// is delivered only when it carries a Core Graphics event (`cgEvent`) whose source
/// pid (field 41), source state id (field 45) and user data (field 42) pass
/// `pairingAcceptsClick`, with `shownFor` the seconds since the panel was first shown;
/// a panel that was never shown (`shownFor` none) delivers no filtered event.
bool consentPanelDelivers(ConsentPanel panel, std::uint32_t eventType,
                          const orv::desktop::Event* cgEvent, std::optional<double> shownFor,
                          std::int32_t selfPid, std::int64_t ourStateID);

}  // namespace pilotd
