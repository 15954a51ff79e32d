// The preview ops in the op table, and what live previews report in the probe payload.
//
// The streams themselves (capture, the frame path, the registry) are not built yet;
// until they are, every preview op answers that it is not built yet. What they will
// stand on is here: frame records and the frame pipe, the encoder and its pictures,
// the verdict rules and the settle gate.
#pragma once

#include "base/json/json.h"
#include "pilotd/core/helper_context.h"
#include "pilotd/preview/preview_limits.h"

namespace pilotd {

/// Adds the seven preview ops: "preview_stop" and "preview_keyframe" run on the reader
/// thread (they never block), the others on the preview-ops queue; "preview_verdict" is
/// a self-test op.
void registerPreviewOps(HelperContext& context);

/// {"preview_configure": true, "preview_max_streams": 12}.
orv::json::Value previewProbeFacts();

}  // namespace pilotd
