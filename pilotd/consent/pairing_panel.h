// The pairing panel: the small floating window at the top centre of the first screen in
// which the person at the machine allows or denies a remote device.
//
// It floats above ordinary windows on every space, never becomes key or main (so it
// never takes the user's typing and never activates pilotd), cannot be read by other
// processes, hides from Accessibility, and lets only real hardware mouse input through
// to its two buttons (the real-click filter, real_click.h), counting on its prompt every
// left mouse down and every one it refused. The buttons act on the first click even
// though the panel is never key, and an Accessibility press does nothing.
//
// Main thread only. The panel holds its prompt weakly, and so do the buttons' actions:
// a click on a panel whose prompt is gone changes nothing. A self-test panel counts
// clicks like the real one but its buttons decide nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pilotd/consent/pairing_prompt.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/displays.h"
#include "platform/desktop/panels.h"
#include "platform/panel_kit/button.h"
#include "platform/panel_kit/panel.h"

namespace pilotd {

/// The panel's size in points.
inline constexpr orv::desktop::Size kPairingPanelSize{440, 132};
/// How far below the top of the first screen's visible area the panel sits.
inline constexpr double kPairingPanelTopGap = 12;

/// What a pairing panel is made with.
struct PairingPanelEnv {
  orv::desktop::Panels& panels;
  const orv::desktop::Displays& displays;
  const orv::desktop::Clock& clock;
  /// The state id of pilotd's own event source (0 when it has none): a click that
  /// carries it was posted by pilotd.
  std::function<std::int64_t()> ourSourceStateID;
};

/// "ORV Pairing": a non-activating panel without title bar (style 128) on level 27, on
/// every space, stationary, outside the window cycle and beside full-screen apps (337),
/// transparent with a shadow, unreadable by other processes, no Accessibility element,
/// never key or main.
orv::desktop::PanelSettings pairingPanelSettings();

/// The panel's frame: centred on the first screen's visible area, 12 points below its
/// top (AppKit screen coordinates); placed against the empty rectangle without a screen.
orv::desktop::Rect pairingPanelFrame(const orv::desktop::Displays& displays);

/// A button that presses on the first click of a never-key panel and ignores
/// Accessibility presses.
class FirstClickButton : public orv::panel_kit::Button {
 public:
  FirstClickButton(orv::desktop::Rect frame, std::string text) : Button(frame, std::move(text)) {
    firstMouse = true;
    accessibilityPress = false;
  }
};

class PairingPanel : public orv::panel_kit::Panel {
 public:
  PairingPanel(const PairingPanelEnv& env, const std::shared_ptr<PairingPrompt>& prompt)
      : clock_(env.clock), ourSourceStateID_(env.ourSourceStateID), prompt_(prompt) {}

  /// Records the first showing (the click guard counts from it), then orders the panel
  /// front without activating pilotd.
  void orderFrontRegardless();
  /// The real-click filter with the two counts, then the toolkit's routing.
  void sendEvent(const orv::desktop::WindowEvent& event) override;

  /// The Allow button's frame in AppKit screen coordinates; empty without it.
  [[nodiscard]] orv::desktop::Rect allowButtonFrameOnScreen() const;
  /// The Deny button's centre in window coordinates; none without it.
  [[nodiscard]] std::optional<orv::desktop::Point> denyButtonCentreInWindow() const;

  std::shared_ptr<FirstClickButton> allowButton;
  std::shared_ptr<FirstClickButton> denyButton;

 private:
  const orv::desktop::Clock& clock_;
  const std::function<std::int64_t()> ourSourceStateID_;
  const std::weak_ptr<PairingPrompt> prompt_;
  std::optional<orv::desktop::Clock::TimePoint> shownAt_;
};

/// `makePairingPanel`: the panel for a prompt with its title, body and the Deny and
/// Allow buttons, placed by `pairingPanelFrame`, not shown yet. With `selftest` the
/// buttons decide nothing.
std::shared_ptr<PairingPanel> makePairingPanel(const PairingPanelEnv& env,
                                               const std::shared_ptr<PairingPrompt>& prompt,
                                               bool selftest);

}  // namespace pilotd
