// The preview ops: preview_start checks the request (mode, app and window, frame pipe,
// Screen Recording, abort state, limit), creates, registers and starts a stream and
// answers with its id; the others find a registered stream by "stream_id" and stop it,
// force a key frame, retarget it to another window of its app, switch user control or
// change its rate and size. preview_verdict (self-test) pins the rules.
//
// preview_stop and preview_keyframe run on the reader thread and never block; the others
// run on the preview-ops queue, so starts never overlap. Every command that changes a
// stream is queued on the stream's own queue, ordered with its pictures.
#pragma once

#include <memory>

#include "base/json/json.h"
#include "pilotd/core/helper_context.h"
#include "pilotd/preview/preview_env.h"
#include "pilotd/preview/preview_limits.h"
#include "pilotd/preview/preview_registry.h"
#include "pilotd/preview/preview_stream.h"
#include "pilotd/protocol/requests.h"

namespace pilotd {

/// The ops over one environment and its registry.
class PreviewOps {
 public:
  explicit PreviewOps(std::shared_ptr<PreviewEnv> env)
      : env_(std::move(env)), registry_(std::make_shared<PreviewRegistry>()) {}

  orv::json::Value doPreviewStart(const PreviewRequest& request, const OpContext& ctx);
  orv::json::Value doPreviewStop(const PreviewRequest& request);
  orv::json::Value doPreviewKeyframe(const PreviewRequest& request);
  orv::json::Value doPreviewRetarget(const PreviewRequest& request);
  orv::json::Value doPreviewUserControl(const PreviewRequest& request);
  orv::json::Value doPreviewConfigure(const PreviewRequest& request);
  orv::json::Value doPreviewVerdict(const orv::json::Value& request);

  [[nodiscard]] const std::shared_ptr<PreviewRegistry>& registry() const { return registry_; }

 private:
  /// The registered stream of a "stream_id"; "no preview <id>" when there is none.
  std::shared_ptr<PreviewStream> previewNamed(const std::string& id) const;

  const std::shared_ptr<PreviewEnv> env_;
  const std::shared_ptr<PreviewRegistry> registry_;
};

/// The last step of a start: throws "the preview was stopped while it started" when the
/// stream already ended; otherwise marks it accepted (on its queue).
void acceptStarted(const std::shared_ptr<PreviewStream>& stream);
/// Ends a stream whose start failed, without an event.
void abandonStart(const std::shared_ptr<PreviewStream>& stream);

/// Adds the seven preview ops, encoding with `encoderBackend` and writing frame records
/// on fd 3.
void registerPreviewOps(HelperContext& context,
                        std::shared_ptr<orv::h264::CompressionBackend> encoderBackend);
/// The same over a given environment (tests: another descriptor, another encoder).
void registerPreviewOps(HelperContext& context, const std::shared_ptr<PreviewOps>& ops);

/// {"preview_configure": true, "preview_max_streams": 12}.
orv::json::Value previewProbeFacts();

}  // namespace pilotd
