// The launch focus guard's loop and the assembly of the user-input watch.
#include "pilotd/confinement/focus_guard.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "base/dispatch/pool.h"
#include "pilotd/confinement/activation_tripwire.h"
#include "pilotd/confinement/confinement_policy.h"
#include "pilotd/confinement/hit_test.h"
#include "pilotd/confinement/launch_guard.h"
#include "pilotd/confinement/takeover_monitor.h"
#include "pilotd/core/log.h"

namespace pilotd {
namespace {

using orv::desktop::RunningApp;

bool pollForced() {
  const char* value = std::getenv("ORV_DESKTOP_TAKEOVER");
  return value != nullptr && std::string_view(value) == "poll";
}

}  // namespace

void LaunchFocusGuard::guardLaunchFocus(const RunningApp& app,
                                        const std::optional<RunningApp>& previous,
                                        orv::desktop::Clock::TimePoint start) {
  if (!previous || previous->pid() == app.pid()) return;
  if (!parts_.monitor->ensureTakeoverMonitor()) parts_.monitor->upgradeToEventTap();
  orv::dispatch::global()->async([parts = parts_, app, previous = *previous, start] {
    LaunchGuard guard(
        {.desktop = parts.desktop,
         .userInput = *parts.userInput,
         .restorer = *parts.restorer,
         .inputWatchLive = [monitor =
                                parts.monitor] { return monitor->monitorState().inputWatchLive; }},
        app, previous, start);
    while (guard.pass()) {
      parts.desktop.clock.sleepFor(kLaunchGuardPass);
      if (guard.appTerminated()) return;
    }
  });
}

void installUserInputWatch(HelperContext& context, std::shared_ptr<InputGate> gate) {
  const orv::desktop::Desktop& desktop = context.desktop;
  const ConfinementRules rules(context.desktop, context.hub);
  const auto hitTester = std::make_shared<HitTester>(context.desktop);
  const auto userInput = std::make_shared<UserInputRecord>(
      [hitTester](orv::desktop::Point point) -> std::optional<RunningApp> {
        const auto stack = hitTester->windowStackAt(point);
        if (stack.empty()) return std::nullopt;
        return stack.front();
      });
  const auto restorer = std::make_shared<FocusRestorer>(desktop, context.emit, writeStderrLine);
  const auto monitor = std::make_shared<EventTapTakeoverMonitor>(EventTapTakeoverMonitor::Parts{
      .desktop = desktop,
      .takeover = context.takeover,
      .abortState = context.abortState,
      .emit = context.emit,
      .log = [](std::string_view message) { logErr(message); },
      .isHub = [rules](const RunningApp& app) { return rules.isHub(app); },
      .windowStackAt = [hitTester](orv::desktop::Point p) { return hitTester->windowStackAt(p); },
      .noteUserInput =
          [userInput, &clock = desktop.clock](orv::desktop::EventType type,
                                              const orv::desktop::Event& event) {
            userInput->noteUserInputEvent(type, event, clock.now());
          },
      .ourSourceStateID =
          [gate] {
            const orv::desktop::EventSource* source = gate->source();
            return source != nullptr ? source->stateId : std::int64_t{0};
          },
      .pollOnly = pollForced(),
  });
  context.takeoverMonitor = monitor;
  context.tripwire = WorkspaceActivationTripwire::create({
      .desktop = desktop,
      .takeover = context.takeover,
      .monitor = monitor,
      .userInput = userInput,
      .restorer = restorer,
      .emit = context.emit,
      .hidIdle =
          [&events = desktop.events] {
            return events.secondsSinceLastEvent(orv::desktop::EventSourceStateID::hidSystemState);
          },
  });
  context.focusGuard = std::make_shared<LaunchFocusGuard>(LaunchFocusGuard::Parts{
      .desktop = desktop, .monitor = monitor, .userInput = userInput, .restorer = restorer});
}

}  // namespace pilotd
