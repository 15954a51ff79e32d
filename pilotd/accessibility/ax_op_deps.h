// What the element ops (ax_snapshot, press, click_ref and the ops still to come) need
// besides their request and context: the desktop, the always-valid confinement rules, the
// interfaces other subsystems provide, the abort state, the per-app locks and the
// snapshot store. A plain bundle of references to what the serve process owns.
#pragma once

#include "pilotd/accessibility/snapshot_store.h"
#include "pilotd/confinement/confinement_policy.h"
#include "pilotd/core/abort_state.h"
#include "pilotd/core/activation_tripwire.h"
#include "pilotd/core/browser_recognition.h"
#include "pilotd/core/pid_lock.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

struct AXOpDeps {
  const orv::desktop::Desktop& desktop;
  const ConfinementRules& rules;
  ActivationTripwire& tripwire;
  BrowserRecognition& browsers;
  const AbortState& abortState;
  PidLocks& pidLocks;
  SnapshotStore& store;
};

}  // namespace pilotd
