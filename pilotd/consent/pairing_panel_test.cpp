// The pairing panel on the simulated desktop: its settings, its place on a 1920 x 1080
// screen, its words, the real-click filter with the prompt's two counts, and buttons
// that decide only on a live, non-self-test prompt.
#include "pilotd/consent/pairing_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "pilotd/confinement/helper_tag.h"
#include "platform/panel_kit/label.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::desktop::Event;
using orv::desktop::EventType;
using orv::desktop::Rect;
using orv::desktop::WindowEvent;
using namespace std::chrono_literals;

// It differs from the 1 that `hardware` sets. The rig reports it as pilotd's own source state, so
// an event given this id looks posted by pilotd.
constexpr std::int64_t kOurState = 5001;

// Source state 1 is CoreGraphics' HID system state. The tagged, other-process and own-source cases
// below start from this event and change one field each.
Event hardware(EventType type) {
  Event e{.type = type};
  e.setIntegerField(orv::desktop::kCGEventSourceStateID, 1);
  return e;
}

// The Allow button's middle and the Deny button's, in window coordinates.
constexpr orv::desktop::Point kAllow{376, 28};
// Deny is 96 by 28 at 224, 14, so its middle is 224 + 48 and 14 + 14; Allow lies 104 points
// further right.
constexpr orv::desktop::Point kDeny{272, 28};

// Members are built in declaration order: the prompt, the environment and the panel all use `sim`,
// and the panel keeps a reference to its clock, so `sim` must stay first.
struct PanelRig {
  explicit PanelRig(bool selftest = false)
      : sim(orv::test::sceneFile("pairing.json")),
        prompt(std::make_shared<PairingPrompt>("d1", "Device: Phone", "AB:CD", sim.clock.now())),
        env{sim.desktop.panels, sim.desktop.displays, sim.clock, [] { return kOurState; }},
        panel(makePairingPanel(env, prompt, selftest)) {}

  // A down and an up at a point, both made by `make`.
  void click(orv::desktop::Point at, const std::function<std::optional<Event>(EventType)>& make) {
    for (EventType type : {EventType::leftMouseDown, EventType::leftMouseUp})
      panel->sendEvent({.type = type, .locationInWindow = at, .cgEvent = make(type)});
  }

  orv::test::SimFixture sim;
  std::shared_ptr<PairingPrompt> prompt;
  PairingPanelEnv env;
  std::shared_ptr<PairingPanel> panel;
};

TEST(PairingPanel, FloatsUnreadableAndNeverKeyOrMain) {
  const orv::desktop::PanelSettings s = pairingPanelSettings();
  EXPECT_EQ(s.title, "ORV Pairing");
  EXPECT_EQ(s.styleMask, 128U);
  EXPECT_EQ(s.level, 27);
  EXPECT_EQ(s.collectionBehavior, 337U);
  EXPECT_EQ(s.sharing, orv::desktop::WindowSharing::none);
  EXPECT_FALSE(s.accessibilityElement);
  EXPECT_FALSE(s.canBecomeKey);
  EXPECT_FALSE(s.canBecomeMain);
  EXPECT_FALSE(s.releasedWhenClosed);
}

// The visible top is 1080 - 25 = 1055, so the panel's bottom is 1055 - 132 - 12 = 911 and its left
// edge 960 - 220 = 740. Allow adds its own 328 and 14 to these.
TEST(PairingPanel, SitsAtTheTopCentreOfTheFirstScreen) {
  PanelRig rig;
  // The visible area ends 25 points below the top of a 1080-point screen.
  EXPECT_EQ(rig.panel->window().frame(), (Rect{{740, 911}, {440, 132}}));
  EXPECT_EQ(rig.panel->allowButtonFrameOnScreen(), (Rect{{1068, 925}, {96, 28}}));
}

TEST(PairingPanel, WithoutAScreenItIsPlacedAgainstTheEmptyRectangle) {
  struct NoScreens final : orv::desktop::Displays {
    orv::desktop::DisplayId mainDisplayId() const override { return 0; }
    Rect bounds(orv::desktop::DisplayId) const override { return {}; }
    std::optional<orv::desktop::PixelSize> modePixelSize(orv::desktop::DisplayId) const override {
      return std::nullopt;
    }
    std::optional<std::vector<orv::desktop::DisplayId>> displaysAtPoint(
        orv::desktop::Point, std::uint32_t) const override {
      return std::nullopt;
    }
    std::vector<orv::desktop::Screen> screens() const override { return {}; }
  } none;
  // The empty rectangle lies at 0, 0, so x is 0 - 220 and y is 0 - 132 - 12.
  EXPECT_EQ(pairingPanelFrame(none), (Rect{{-220, -144}, {440, 132}}));
}

TEST(PairingPanel, ShowsTheDeviceAndTheFingerprint) {
  PanelRig rig;
  const auto& views = rig.panel->contentView()->subviews();
  // The views are indexed in the order `makePairingPanel` adds them, so this must stop the test
  // before an index runs past the end.
  ASSERT_EQ(views.size(), 4U);
  const auto* title = dynamic_cast<orv::panel_kit::Label*>(views[0].get());
  const auto* body = dynamic_cast<orv::panel_kit::Label*>(views[1].get());
  ASSERT_TRUE(title && body);
  EXPECT_EQ(title->text, "Allow Device: Phone to view ORV agents on this Mac?");
  EXPECT_EQ(body->text,
            "Key fingerprint AB:CD. It sees only the apps your agents use. Denied automatically "
            "in 30 s.");
  EXPECT_EQ(title->lineBreak, orv::panel_kit::LineBreak::truncateMiddle);
  EXPECT_EQ(body->maxLines, 2);
  EXPECT_FALSE(title->accessibility.element);
  EXPECT_EQ(views[2], rig.panel->denyButton);
  EXPECT_EQ(views[3], rig.panel->allowButton);
  EXPECT_TRUE(rig.panel->allowButton->acceptsFirstMouse());
}

TEST(PairingPanel, OnlyARealClickAfterTheGuardDecides) {
  const auto tagged = [](EventType t) {
    Event e = hardware(t);
    e.setIntegerField(orv::desktop::kCGEventSourceUserData, kHelperTag);
    return std::optional<Event>(e);
  };
  const auto otherProcess = [](EventType t) {
    Event e = hardware(t);
    e.setIntegerField(orv::desktop::kCGEventSourceUnixProcessID, 4242);
    return std::optional<Event>(e);
  };
  const auto ourSource = [](EventType t) {
    Event e = hardware(t);
    e.setIntegerField(orv::desktop::kCGEventSourceStateID, kOurState);
    return std::optional<Event>(e);
  };
  const auto real = [](EventType t) { return std::optional<Event>(hardware(t)); };
  const auto inProcess = [](EventType) { return std::optional<Event>(); };
  // Each refused row differs from the accepted one in a single respect, the delay or the event, so
  // a failure points to one rule of the filter.
  const struct {
    const char* name;
    std::chrono::milliseconds after;
    std::function<std::optional<Event>(EventType)> make;
    bool decides;
  } cases[] = {
      {"a real click at 0.5 s", 500ms, real, true},
      {"a real click at 0.3 s", 300ms, real, false},
      {"a click pilotd tagged", 500ms, tagged, false},
      {"a click of another process", 500ms, otherProcess, false},
      {"a click from pilotd's own source", 500ms, ourSource, false},
      {"an event made in-process", 500ms, inProcess, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig for each row, since a prompt keeps its first decision and its counts.
    PanelRig rig;
    rig.panel->orderFrontRegardless();
    rig.sim.clock.advance(c.after);
    rig.click(kAllow, c.make);
    // The down is counted before the filter, so this is 1 in every row. A refused up adds nothing,
    // which is why the refused count is 1 and not 2.
    EXPECT_EQ(rig.prompt->mouseDownCount(), 1);
    EXPECT_EQ(rig.prompt->refusedClickCount(), c.decides ? 0 : 1);
    EXPECT_EQ(rig.prompt->decision(),
              c.decides ? std::optional(PairingDecision{true, "user_allow"}) : std::nullopt);
  }
}

TEST(PairingPanel, AShowingAgainDoesNotRestartTheClickGuard) {
  PanelRig rig;
  rig.panel->orderFrontRegardless();
  rig.sim.clock.advance(300ms);
  rig.panel->orderFrontRegardless();
  rig.sim.clock.advance(100ms);
  // By now 400 ms have passed since the first showing but only 100 ms since the second. A click at
  // 300 ms is refused in the test above, so this one decides only if the first showing counts.
  rig.click(kDeny, [](EventType t) { return std::optional<Event>(hardware(t)); });
  EXPECT_EQ(rig.prompt->decision(), (PairingDecision{false, "user_deny"}));
}

TEST(PairingPanel, KeysAndAccessibilityPressesNeverDecide) {
  PanelRig rig;
  rig.panel->orderFrontRegardless();
  rig.sim.clock.advance(1s);
  // A full second has passed, so the click guard can't be what stops these events. They carry the
  // hardware state and Allow's position, yet the mouse count stays 0 because only left downs raise
  // it.
  for (EventType type : {EventType::keyDown, EventType::keyUp, EventType::flagsChanged})
    rig.panel->sendEvent({.type = type, .locationInWindow = kAllow, .cgEvent = hardware(type)});
  EXPECT_FALSE(rig.panel->allowButton->accessibilityPerformPress());
  EXPECT_FALSE(rig.panel->denyButton->accessibilityPerformPress());
  EXPECT_FALSE(rig.prompt->decision());
  EXPECT_EQ(rig.prompt->mouseDownCount(), 0);
}

TEST(PairingPanel, TheSelfTestPanelCountsClicksAndDecidesNothing) {
  PanelRig rig(/*selftest=*/true);
  rig.panel->orderFrontRegardless();
  rig.sim.clock.advance(1s);
  rig.click(kAllow, [](EventType t) { return std::optional<Event>(hardware(t)); });
  // This click carries no CoreGraphics event, so it is refused while the first one is delivered:
  // two downs, one refusal, and the delivered Allow click still leaves no decision.
  rig.click(kDeny, [](EventType) { return std::optional<Event>(); });
  EXPECT_EQ(rig.prompt->mouseDownCount(), 2);
  EXPECT_EQ(rig.prompt->refusedClickCount(), 1);
  EXPECT_FALSE(rig.prompt->decision());
}

TEST(PairingPanel, AClickAfterThePromptIsGoneChangesNothing) {
  PanelRig rig;
  std::weak_ptr<PairingPrompt> weak = rig.prompt;
  // The rig held the only strong reference, so this frees the prompt. The click below then finds
  // none in `sendEvent` or in the button's action, and has to get through without one.
  rig.prompt.reset();
  EXPECT_TRUE(weak.expired()) << "the panel holds its prompt weakly";
  rig.panel->orderFrontRegardless();
  rig.sim.clock.advance(1s);
  rig.click(kAllow, [](EventType t) { return std::optional<Event>(hardware(t)); });
}

}  // namespace
}  // namespace pilotd
