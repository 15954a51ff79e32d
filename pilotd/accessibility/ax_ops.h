// The element ops of snapshots in the op table: `ax_snapshot`, and the ops on the
// elements its refs name: `ax_press`, `ax_set_value`, `ax_select`, `ax_scroll` and
// `click_ref`.
#pragma once

#include <memory>

#include "pilotd/accessibility/snapshot_store.h"
#include "pilotd/confinement/pointer_ops.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// Adds the element ops to the context's op table; call once, before the first request
/// is read. The store is the one the element ops resolve refs in; the context and the
/// store live as long as the process. click_ref clicks through `pointer`, the pointer
/// ops' environment with the process's one input gate.
void registerAXOps(HelperContext& context, std::shared_ptr<SnapshotStore> store,
                   std::shared_ptr<PointerEnv> pointer);

}  // namespace pilotd
