// The real-click filter: which clicks count as the person's, and how each consent
// panel routes the event types it receives.
#include "pilotd/consent/real_click.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "pilotd/confinement/helper_tag.h"

namespace pilotd {
namespace {

using orv::desktop::Event;
using orv::desktop::EventType;

// Checks the real-click filter from the inside out: first the predicate on plain numbers, then the
// class of each event type, then the routing that joins the two. The routing tests build events
// with chosen source fields, or let the platform's own maker build them, and pass the type
// separately as a panel would. Unless a case is about time, the panel counts as shown long enough,
// so a refusal comes from the type or the source.
constexpr double kForever = std::numeric_limits<double>::infinity();
constexpr std::int64_t kOtherData = 12345;  // user data that is not the helper's mark
constexpr std::int64_t kOurState = 77;      // the state id of pilotd's own event source

TEST(PairingAcceptsClick, OnlyHardwareClicksAfterTheGuardPass) {
  // Each refused case differs from the first accepted one in a single field, so it shows that this
  // field alone is enough to refuse. The two cases at 0.399 and 0.4 pin the guard as inclusive.
  const struct {
    const char* name;
    std::int64_t sourcePid, sourceStateID, userData, ourStateID;
    double shownFor;
    bool accepted;
  } cases[] = {
      {"a hardware click", 0, 1, kOtherData, kOurState, kForever, true},
      {"a hardware click with no user data", 0, 1, 0, kOurState, kForever, true},
      {"pilotd has no event source", 0, 1, kOtherData, 0, kForever, true},
      {"carries the helper's mark", 0, 1, kHelperTag, kOurState, kForever, false},
      {"made by another process", 5, 1, kOtherData, kOurState, kForever, false},
      {"from the combined session state", 0, 0, kOtherData, kOurState, kForever, false},
      {"from a private state", 0, -1, kOtherData, kOurState, kForever, false},
      {"from pilotd's own state, which is the HID state", 0, 1, kOtherData, 1, kForever, false},
      {"shown 399 ms", 0, 1, kOtherData, kOurState, 0.399, false},
      {"shown 400 ms", 0, 1, kOtherData, kOurState, 0.4, true},
      {"shown a negative time", 0, 1, kOtherData, kOurState, -1, false},
      {"shown for a time that is not a number", 0, 1, kOtherData, kOurState, std::nan(""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 4242 stands for pilotd's own pid and has no effect on the result.
    EXPECT_EQ(pairingAcceptsClick(c.sourcePid, c.sourceStateID, c.userData, 4242, c.ourStateID,
                                  c.shownFor),
              c.accepted);
  }
  // The default is a panel shown long ago; the own pid is not looked at.
  EXPECT_TRUE(pairingAcceptsClick(0, 1, kOtherData, 0, kOurState));
}

TEST(ConsentEventClass, EachPanelFiltersItsMouseTypesAndDropsTheKeyboard) {
  // These numbers are the set bits of the masks, written out by hand. The low byte 0x5e gives 1,
  // 2, 3, 4 and 6, and 0x6000000 gives 25 and 26. For the guide, 0xde adds 7 and 0xe000000 adds
  // 27.
  const std::set<std::uint32_t> pairingFiltered = {1, 2, 3, 4, 6, 25, 26};
  const std::set<std::uint32_t> guideFiltered = {1, 2, 3, 4, 6, 7, 25, 26, 27};
  // 0x1c00 has bits 10, 11 and 12 set, and neither mouse mask shares them, so the order of the two
  // tests does not change a result.
  const std::set<std::uint32_t> keyboard = {10, 11, 12};
  // Going to 39 covers the highest filtered type, 27, and also the unlisted types between and
  // above, which must be delivered.
  for (std::uint32_t type = 0; type < 40; ++type) {
    SCOPED_TRACE(type);
    const auto expected = [&](const std::set<std::uint32_t>& filtered) {
      if (filtered.contains(type)) return PanelEventClass::filtered;
      if (keyboard.contains(type)) return PanelEventClass::dropped;
      return PanelEventClass::delivered;
    };
    EXPECT_EQ(consentEventClass(ConsentPanel::pairing, type), expected(pairingFiltered));
    EXPECT_EQ(consentEventClass(ConsentPanel::permGuide, type), expected(guideFiltered));
  }
  // Types beyond the masks, such as a tap's own notices, pass.
  for (const std::uint32_t type : {63U, 64U, 65U, 0xFFFFFFFEU, 0xFFFFFFFFU}) {
    SCOPED_TRACE(type);
    // 63 is the last type that a mask could hold, and its bit is clear. 65 would land on bit 1,
    // left mouse down, if the shift count wrapped at 64, so it shows that the range check works.
    EXPECT_EQ(consentEventClass(ConsentPanel::pairing, type), PanelEventClass::delivered);
    EXPECT_EQ(consentEventClass(ConsentPanel::permGuide, type), PanelEventClass::delivered);
  }
}

// An event as the window server hands it on: source pid, state id and user data.
Event eventFrom(EventType type, std::int64_t sourcePid, std::int64_t stateId,
                std::int64_t userData) {
  Event e;
  e.type = type;
  e.setIntegerField(orv::desktop::kCGEventSourceUnixProcessID, sourcePid);
  e.setIntegerField(orv::desktop::kCGEventSourceStateID, stateId);
  e.setIntegerField(orv::desktop::kCGEventSourceUserData, userData);
  return e;
}

TEST(ConsentPanelDelivers, RoutesEventsByTypeThenByTheirSource) {
  const Event hardwareDown = eventFrom(EventType::leftMouseDown, 0, 1, 0);
  // The source pid is 0 here, so the refusal has to come from the state id or the mark and not
  // from the pid.
  const Event agentDown = eventFrom(EventType::leftMouseDown, 0, kOurState, kHelperTag);
  // Type 7 is in the guide's mask but not in the pairing panel's, so this one event gets opposite
  // answers from the two panels.
  const Event foreignDrag = eventFrom(EventType::rightMouseDragged, 812, 0, 0);
  // The source fields would pass the predicate, which shows that a key is dropped by its type
  // alone.
  const Event hardwareKey = eventFrom(EventType::keyDown, 0, 1, 0);
  const Event foreignMove = eventFrom(EventType::mouseMoved, 812, 0, 0);
  const struct {
    const char* name;
    ConsentPanel panel;
    const Event* event;
    std::optional<double> shownFor;
    bool delivered;
  } cases[] = {
      {"a hardware click on a shown panel", ConsentPanel::pairing, &hardwareDown, 1.0, true},
      {"the same on the guide", ConsentPanel::permGuide, &hardwareDown, 1.0, true},
      {"a click too soon", ConsentPanel::pairing, &hardwareDown, 0.3, false},
      {"a click on a panel never shown", ConsentPanel::permGuide, &hardwareDown, std::nullopt,
       false},
      {"the agent's click", ConsentPanel::pairing, &agentDown, 1.0, false},
      {"a filtered type without a Core Graphics event", ConsentPanel::pairing, nullptr, 1.0, false},
      {"a foreign right drag: not filtered by the pairing panel", ConsentPanel::pairing,
       &foreignDrag, 1.0, true},
      {"a foreign right drag: filtered by the guide", ConsentPanel::permGuide, &foreignDrag, 1.0,
       false},
      {"a real key press", ConsentPanel::pairing, &hardwareKey, 1.0, false},
      {"a real key press on the guide", ConsentPanel::permGuide, &hardwareKey, 1.0, false},
      {"a foreign move passes", ConsentPanel::pairing, &foreignMove, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case without an event has no type to read, so it uses 1; a filtered type is needed to
    // reach the null check.
    const auto type =
        c.event ? static_cast<std::uint32_t>(c.event->type) : std::uint32_t{1} /* left down */;
    EXPECT_EQ(consentPanelDelivers(c.panel, type, c.event, c.shownFor, 4242, kOurState),
              c.delivered);
  }
}

TEST(ConsentPanelDelivers, RefusesWhatPilotdsOwnEventSourceMakes) {
  // An event made from pilotd's source carries its state id and user data, and the
  // maker's pid, however the fields are combined.
  orv::desktop::EventSource source{.stateId = kOurState, .userData = kHelperTag};
  const Event made = orv::desktop::makeMouseEvent(&source, EventType::leftMouseDown, {10, 10},
                                                  orv::desktop::MouseButton::left);
  // The type is filtered and the shown time is unlimited, so only the event's source fields can
  // cause the refusal.
  EXPECT_FALSE(consentPanelDelivers(ConsentPanel::permGuide, 1, &made, kForever, 4242, kOurState));
  // Without a source the event gets no mark or state from pilotd, yet it is still refused.
  const Event sourceless = orv::desktop::makeMouseEvent(nullptr, EventType::leftMouseDown, {10, 10},
                                                        orv::desktop::MouseButton::left);
  EXPECT_FALSE(
      consentPanelDelivers(ConsentPanel::permGuide, 1, &sourceless, kForever, 4242, kOurState));
}

}  // namespace
}  // namespace pilotd
