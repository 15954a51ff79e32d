// The preview ops in the op table, and what live previews report in the probe payload.
//
// The streams themselves (capture, judging, encoding, the frame pipe) are not built
// yet; until they are, every preview op answers that it is not built yet.
#pragma once

#include "base/json/json.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// The most previews that may run or start at once; reported as "preview_max_streams".
inline constexpr int kPreviewMaxStreams = 12;

/// Adds the seven preview ops: "preview_stop" and "preview_keyframe" run on the reader
/// thread (they never block), the others on the preview-ops queue; "preview_verdict" is
/// a self-test op.
void registerPreviewOps(HelperContext& context);

/// {"preview_configure": true, "preview_max_streams": 12}.
orv::json::Value previewProbeFacts();

}  // namespace pilotd
