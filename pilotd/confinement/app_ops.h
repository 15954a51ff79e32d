// The ops of the confinement subsystem in the op table: resolve_app (on the read
// queue), focus_app (a foreground op), bind_app (a background op), the pointer ops and
// app_at and the keyboard ops (foreground ops sharing the process's one input gate); and
// what the subsystem reports in the probe payload.
#pragma once

#include <memory>

#include "base/json/json.h"
#include "pilotd/confinement/pointer_ops.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// Adds the subsystem's ops to the context's op table; call once, before the first
/// request is read. The context lives as long as the process. Every input op posts
/// through `gate`, the process's one input gate. Answers the pointer ops' environment,
/// which other ops that click (click_ref) post through.
std::shared_ptr<PointerEnv> registerAppOps(HelperContext& context,
                                           std::shared_ptr<InputGate> gate);

/// {"confinement_version": 3}.
orv::json::Value confinementProbeFacts();

}  // namespace pilotd
