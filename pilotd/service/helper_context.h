// The state one serve process shares between its subsystems, made once at start-up and
// handed down (nothing reaches it through a global, so a test can build a fresh one).
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>

#include "pilotd/capture/page_policy.h"
#include "pilotd/confinement/activation_tripwire.h"
#include "pilotd/confinement/current_allowed.h"
#include "pilotd/confinement/input_gate.h"
#include "pilotd/confinement/takeover_monitor.h"
#include "pilotd/confinement/takeover_state.h"
#include "pilotd/service/abort_state.h"
#include "pilotd/service/op_table.h"
#include "pilotd/service/pid_lock.h"
#include "pilotd/service/process_exit.h"
#include "pilotd/service/serve_args.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// Whether ORV_DESKTOP_SELFTEST is "1": the self-test ops answer only then.
inline bool selfTestEnabled() {
  const char* value = std::getenv("ORV_DESKTOP_SELFTEST");
  return value != nullptr && std::string_view(value) == "1";
}

/// What every op of one serve process may need besides its request. Members refer to
/// earlier ones, so their order matters.
struct HelperContext {
  const orv::desktop::Desktop& desktop;
  /// Who the Hub is: the parent and the --hub-pid/--hub-path pairs.
  HubIdentity hub;
  /// The global abort flag, the aborted actors and the running foreground tag.
  std::shared_ptr<AbortState> abortState = std::make_shared<AbortState>();
  /// Armed, the last injected input and the last pointer position, under `stateLock`.
  TakeoverState takeover;
  /// The one way out for synthetic input.
  InputGate inputGate{desktop.events, desktop.clock, abortState, takeover};
  /// The allowed apps and the URL policy of the running foreground op.
  CurrentAllowed currentAllowed;
  CurrentURLPolicy currentURLPolicy;
  /// One lock per app process for the element ops.
  PidLocks pidLocks{[&workspace = desktop.workspace](pid_t pid) {
    return workspace.runningApp(pid).has_value();
  }};
  /// The subsystems' op handlers, registered before the first request is read.
  OpTable ops;
  /// The user-takeover monitor and the activation tripwire.
  std::unique_ptr<TakeoverMonitor> takeoverMonitor = std::make_unique<UnbuiltTakeoverMonitor>();
  std::unique_ptr<ActivationTripwire> tripwire = std::make_unique<UnbuiltActivationTripwire>();
  /// The self-test ops answer.
  bool selfTest = selfTestEnabled();
  /// Ends the process at once (`quit`); tests put their own in.
  std::function<void(int status)> exitProcess = [](int status) { pilotd::exitProcess(status); };
};

}  // namespace pilotd
