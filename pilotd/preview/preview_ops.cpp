// The preview op names and the entry that runs them (no streams yet).
#include "pilotd/preview/preview_ops.h"

#include "pilotd/service/helper_error.h"

namespace pilotd {

const std::set<std::string, std::less<>>& previewOps() {
  static const std::set<std::string, std::less<>> ops{
      "preview_start",        "preview_stop",      "preview_keyframe", "preview_retarget",
      "preview_user_control", "preview_configure", "preview_verdict"};
  return ops;
}

orv::json::Value handlePreviewOp(const orv::json::Value& /*request*/, std::string_view op) {
  // The streams arrive with the live preview subsystem; nothing can run before that.
  throw HelperError::failed("unknown op '" + std::string(op) + "'");
}

}  // namespace pilotd
