// What focus_app, the background targets and bind_app ask of pieces that are built
// later: the activation tripwire (which activations are the helper's own, which apps
// are an actor's targets), the focus guard's watch over the front app while a launched
// app starts, and the browser recognition that decides which apps need their manual
// Accessibility switched on.
//
// `interimAppSeams` is what serve wires until those pieces exist. It notes nothing for
// the tripwire and starts no launch guard (neither exists to be told), and since it
// cannot tell a browser from any other app it answers "maybe a browser" for every app,
// so no app that might need its manual Accessibility is left without it; switching it
// on is harmless for apps that do not read it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/desktop/clock.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

struct AppSeams {
  /// The activation that follows is the helper's own (tripwireNoteHelperActivation).
  std::function<void(const orv::desktop::RunningApp& app)> noteHelperActivation;
  /// The app is a target of the actor with this tag (tripwireNoteTarget).
  std::function<void(const orv::desktop::RunningApp& app, std::string_view tag)> noteTarget;
  /// Guards the user's front app while a launched app starts (guardLaunchFocus).
  std::function<void(const orv::desktop::RunningApp& app,
                     const std::optional<orv::desktop::RunningApp>& previous,
                     orv::desktop::Clock::TimePoint start)>
      guardLaunchFocus;
  /// The app is a known browser (isBrowser).
  std::function<bool(const orv::desktop::RunningApp& app)> isBrowser;
  /// Switches the app's manual Accessibility on, once per process (ensureBrowserAX).
  std::function<void(const orv::desktop::RunningApp& app)> ensureBrowserAX;
};

/// The seams until the tripwire, the focus guard and the browser checks are built (see
/// the file comment). Its manual-Accessibility switch sets "AXManualAccessibility" once
/// per process and waits 200 ms, on the desktop's clock.
std::shared_ptr<const AppSeams> interimAppSeams(const orv::desktop::Desktop& desktop);

}  // namespace pilotd
