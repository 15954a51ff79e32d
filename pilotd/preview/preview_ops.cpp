// The preview ops' rows (no streams yet).
#include "pilotd/preview/preview_ops.h"

namespace pilotd {

void registerPreviewOps(HelperContext& context) {
  for (const char* name : {"preview_stop", "preview_keyframe"}) {
    context.ops.add({.name = name, .queue = OpQueue::reader});
  }
  for (const char* name :
       {"preview_start", "preview_retarget", "preview_user_control", "preview_configure"}) {
    context.ops.add({.name = name, .queue = OpQueue::previewOps});
  }
  context.ops.add({.name = "preview_verdict", .queue = OpQueue::previewOps, .selfTest = true});
}

orv::json::Value previewProbeFacts() {
  return {{"preview_configure", true}, {"preview_max_streams", kPreviewMaxStreams}};
}

}  // namespace pilotd
