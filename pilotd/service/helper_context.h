// The state one serve process shares between its subsystems, made once at start-up and
// handed down (nothing reaches it through a global, so a test can build a fresh one).
#pragma once

#include <memory>

#include "pilotd/service/abort_state.h"
#include "pilotd/service/serve_args.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// What every op of one serve process may need besides its request.
struct HelperContext {
  const orv::desktop::Desktop& desktop;
  /// Who the Hub is: the parent and the --hub-pid/--hub-path pairs.
  HubIdentity hub;
  /// The global abort flag, the aborted actors and the running foreground tag.
  std::shared_ptr<AbortState> abortState = std::make_shared<AbortState>();
};

}  // namespace pilotd
