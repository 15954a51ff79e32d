// The state one serve process shares between its subsystems, made once by the serve
// start-up with the hooks to its process and handed down; nothing reaches it through a
// global, so a test builds a fresh one. The interfaces of the pieces other subsystems provide (the takeover
// monitor, the activation tripwire, the focus guard, browser recognition) are set by
// the start-up before the first request is read.
#pragma once

#include <functional>
#include <memory>

#include "base/json/json.h"
#include "pilotd/core/abort_state.h"
#include "pilotd/core/activation_tripwire.h"
#include "pilotd/core/browser_recognition.h"
#include "pilotd/core/current_url_policy.h"
#include "pilotd/core/focus_guard.h"
#include "pilotd/core/hub_identity.h"
#include "pilotd/core/input_counters.h"
#include "pilotd/core/op_table.h"
#include "pilotd/core/pid_lock.h"
#include "pilotd/core/restart_latch.h"
#include "pilotd/core/takeover_monitor.h"
#include "pilotd/core/takeover_state.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// How a context reaches the process around it, given when it is made.
struct HelperHooks {
  /// Writes one protocol line (a reply or an event).
  std::function<void(const orv::json::Value& line)> emit = [](const orv::json::Value&) {};
  /// Ends the process at once (`quit`); tests put their own in.
  std::function<void(int status)> exitProcess;
  /// Whether the self-test ops answer; asked per request.
  std::function<bool()> selfTestEnabled = [] { return false; };
};

/// What every op of one serve process may need besides its request. Members refer to
/// earlier ones, so their order matters.
struct HelperContext {
  HelperContext(const orv::desktop::Desktop& desk, HubIdentity hubIdentity, HelperHooks hooks = {})
      : desktop(desk),
        hub(std::move(hubIdentity)),
        emit(std::move(hooks.emit)),
        exitProcess(std::move(hooks.exitProcess)),
        selfTestEnabled(std::move(hooks.selfTestEnabled)) {}
  HelperContext(const HelperContext&) = delete;
  HelperContext& operator=(const HelperContext&) = delete;

  const orv::desktop::Desktop& desktop;
  /// Who the Hub is: the parent and the --hub-pid/--hub-path pairs.
  const HubIdentity hub;
  const std::function<void(const orv::json::Value& line)> emit;
  const std::function<void(int status)> exitProcess;
  const std::function<bool()> selfTestEnabled;
  /// The global abort flag, the aborted actors and the running foreground tag.
  const std::shared_ptr<AbortState> abortState = std::make_shared<AbortState>();
  /// Armed, the last injected input and the last pointer position, under `stateLock`.
  TakeoverState takeover;
  /// Synthetic events posted and dropped since start.
  InputCounters inputCounters;
  /// The URL policy of the running foreground op. Its allowed apps are not kept here:
  /// each op reads them from its own request (see `ConfinementPolicy`).
  CurrentURLPolicy currentURLPolicy;
  /// One lock per app process for the element ops.
  PidLocks pidLocks{[&workspace = desktop.workspace](pid_t pid) {
    return workspace.runningApp(pid).has_value();
  }};
  /// Set once a stalled capture asked for a fresh helper.
  RestartLatch restart;
  /// Every op of the protocol, with the handlers the subsystems registered.
  OpTable ops;

  std::shared_ptr<TakeoverMonitor> takeoverMonitor;
  std::shared_ptr<ActivationTripwire> tripwire;
  std::shared_ptr<FocusGuard> focusGuard;
  std::shared_ptr<BrowserRecognition> browsers;
};

}  // namespace pilotd
