// The pairing panel's look, placement, buttons and event filter.
#include "pilotd/consent/pairing_panel.h"

#include <chrono>

#include "pilotd/consent/pairing_rules.h"
#include "pilotd/consent/real_click.h"
#include "pilotd/core/helper_pid.h"
#include "platform/panel_kit/label.h"

namespace pilotd {

using orv::desktop::EventType;
using orv::desktop::Point;
using orv::desktop::Rect;
using orv::panel_kit::Color;
using orv::panel_kit::FontWeight;
using orv::panel_kit::Label;
using orv::panel_kit::LineBreak;
using orv::panel_kit::View;

namespace {

// The panel's window level, above the status bar's (25) and so above every app window.
constexpr std::int64_t kPairingPanelLevel = 27;

// `pairingText`: a label in white at the given alpha, cut in the middle, and no
// Accessibility element.
std::shared_ptr<Label> pairingText(Rect frame, std::string text, double size, FontWeight weight,
                                   double alpha) {
  auto label = std::make_shared<Label>(frame, std::move(text));
  label->font = {.size = size, .weight = weight};
  label->textColor = Color::white(1, alpha);
  // A long text loses its middle, so its beginning and its end stay readable; the body label
  // replaces this with word wrap.
  label->lineBreak = LineBreak::truncateMiddle;
  label->accessibility.element = false;
  return label;
}

// A button whose click decides the prompt (when it still exists), unless the panel is
// the self-test's.
std::shared_ptr<FirstClickButton> decisionButton(Rect frame, const char* title,
                                                 const std::shared_ptr<PairingPrompt>& prompt,
                                                 bool selftest, bool allow) {
  auto button = std::make_shared<FirstClickButton>(frame, title);
  button->bezelStyle = 1;
  // The prompt owns the panel, the panel its buttons and each button this action, so a strong
  // pointer here would close a cycle and none of them would be freed.
  button->onClick = [weak = std::weak_ptr<PairingPrompt>(prompt), selftest, allow] {
    const std::shared_ptr<PairingPrompt> p = weak.lock();
    if (!p || selftest) return;
    p->decide(allow, allow ? "user_allow" : "user_deny");
  };
  return button;
}

}  // namespace

// The four behaviour bits are 1, 16, 64 and 256, which add up to 337. The panel can't become key,
// so its buttons depend on `firstMouse` to act on the first click.
orv::desktop::PanelSettings pairingPanelSettings() {
  return {.title = "ORV Pairing",
          .styleMask = orv::desktop::kWindowStyleMaskNonactivatingPanel,
          .level = kPairingPanelLevel,
          .collectionBehavior = orv::desktop::kCollectionBehaviorCanJoinAllSpaces |
                                orv::desktop::kCollectionBehaviorStationary |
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
          .accessibilityElement = false,
          .canBecomeKey = false,
          .canBecomeMain = false};
}

// AppKit's y axis points up, so the panel's height and the gap are both taken off the top edge to
// get the bottom-left origin. With a visible area 1920 wide from x 0 and a top edge at 1055, x is
// 960 - 220 = 740 and y is 1055 - 132 - 12 = 911.
Rect pairingPanelFrame(const orv::desktop::Displays& displays) {
  const auto screens = displays.screens();
  const Rect visible = screens.empty() ? Rect{} : screens.front().visibleFrame;
  return {{visible.minX() + visible.size.width / 2 - kPairingPanelSize.width / 2,
           visible.maxY() - kPairingPanelSize.height - kPairingPanelTopGap},
          kPairingPanelSize};
}

void PairingPanel::orderFrontRegardless() {
  // Set before the window comes forward and only the first time, so a later showing never restarts
  // the guard's time.
  if (!shownAt_) shownAt_ = clock_.now();
  window().orderFrontRegardless();
}

// An event goes on to the buttons only when `consentPanelDelivers` accepts it. The panel adds what
// the event itself doesn't carry: the seconds since the first showing, empty before it, the
// helper's pid and pilotd's own source state.
void PairingPanel::sendEvent(const orv::desktop::WindowEvent& event) {
  const std::shared_ptr<PairingPrompt> prompt = prompt_.lock();
  const bool leftDown = event.type == EventType::leftMouseDown;
  // Counted before the filter runs, so a refused press appears in both counts.
  if (leftDown && prompt) prompt->noteMouseDown();
  std::optional<double> shownFor;
  if (shownAt_) shownFor = std::chrono::duration<double>(clock_.now() - *shownAt_).count();
  // Null when no CoreGraphics event is behind this one; otherwise it points into `event`, so it is
  // good only during this call.
  const orv::desktop::Event* cg = event.cgEvent ? &*event.cgEvent : nullptr;
  if (!consentPanelDelivers(ConsentPanel::pairing, static_cast<std::uint32_t>(event.type), cg,
                            shownFor, kHelperPid(), ourSourceStateID_())) {
    // Only the press is counted: a refused down and up add one refusal, not two.
    if (leftDown && prompt) prompt->noteRefusedClick();
    return;
  }
  Panel::sendEvent(event);
}

Rect PairingPanel::allowButtonFrameOnScreen() const {
  if (!allowButton || !contentView()) return {};
  // Window coordinates plus the window's origin give the screen position: Allow at 328, 14 in a
  // window at 740, 911 lies at 1068, 925.
  Rect r = allowButton->convertToWindow(allowButton->bounds());
  const Rect frame = window().frame();
  r.origin.x += frame.origin.x;
  r.origin.y += frame.origin.y;
  return r;
}

std::optional<Point> PairingPanel::denyButtonCentreInWindow() const {
  if (!denyButton || !contentView()) return std::nullopt;
  const Rect r = denyButton->convertToWindow(denyButton->bounds());
  return Point{r.minX() + r.size.width / 2, r.minY() + r.size.height / 2};
}

// The prompt must not be null, as its name and fingerprint are read here. Neither `prompt->panel`
// nor the showing time is set; that is left to the caller.
std::shared_ptr<PairingPanel> makePairingPanel(const PairingPanelEnv& env,
                                               const std::shared_ptr<PairingPrompt>& prompt,
                                               bool selftest) {
  const Rect frame = pairingPanelFrame(env.displays);
  auto panel = orv::panel_kit::Panel::make<PairingPanel>(env.panels, frame, pairingPanelSettings(),
                                                         env, prompt);

  auto content = std::make_shared<View>(Rect{{0, 0}, kPairingPanelSize});
  content->layer = {.background = Color::white(0.11, 0.96),
                    .cornerRadius = 12,
                    .borderWidth = 1,
                    .borderColor = Color::white(1, 0.15)};
  auto title = pairingText({{16, 94}, {408, 20}},
                           "Allow " + prompt->name + " to view ORV agents on this Mac?", 13,
                           FontWeight::semibold, 1.0);
  auto body = pairingText({{16, 56}, {408, 34}},
                          "Key fingerprint " + prompt->fingerprint +
                              ". It sees only the apps your agents use. Denied automatically in " +
                              std::to_string(kPairingTimeoutSeconds.count()) + " s.",
                          11, FontWeight::regular, 0.7);
  body->maxLines = 2;
  body->lineBreak = LineBreak::wordWrap;
  auto deny = decisionButton({{224, 14}, {96, 28}}, "Deny", prompt, selftest, false);
  auto allow = decisionButton({{328, 14}, {96, 28}}, "Allow", prompt, selftest, true);
  // Copied before the moves below empty the local pointers; the panel and its content view then
  // share the buttons.
  panel->allowButton = allow;
  panel->denyButton = deny;

  content->addSubview(std::move(title));
  content->addSubview(std::move(body));
  content->addSubview(std::move(deny));
  content->addSubview(std::move(allow));
  panel->setContentView(std::move(content));
  panel->window().setFrame(frame, false);
  return panel;
}

}  // namespace pilotd
