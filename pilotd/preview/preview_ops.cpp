// The preview ops and their rows.
#include "pilotd/preview/preview_ops.h"

#include "pilotd/confinement/background_target.h"
#include "pilotd/preview/preview_window.h"

namespace pilotd {

using orv::json::Value;

namespace {

constexpr std::chrono::seconds kStartWait{6};

HelperError noPreview(const std::string& id) { return HelperError::failed("no preview " + id); }

}  // namespace

void acceptStarted(const std::shared_ptr<PreviewStream>& stream) {
  bool ended = false;
  stream->q()->sync([&] { ended = stream->isEnded(); });
  if (ended) throw HelperError::failed("the preview was stopped while it started");
  stream->q()->async([stream] { stream->accept(); });
}

void abandonStart(const std::shared_ptr<PreviewStream>& stream) {
  stream->q()->async([stream] { stream->finish("start_failed", PreviewStream::EndEvent::silent); });
}

std::shared_ptr<PreviewStream> PreviewOps::previewNamed(const std::string& id) const {
  auto stream = registry_->named(id);
  if (!stream) throw noPreview(id);
  return stream;
}

Value PreviewOps::doPreviewStart(const PreviewRequest& request, const OpContext& ctx) {
  if (request.mode != "window" && request.mode != "display")
    throw HelperError::failed("mode must be \"window\" or \"display\"");
  const bool display = request.mode == "display";
  PreviewStream::Target target;
  target.display = display;
  bool minimized = false;
  if (display) {
    if (!ctx.actor || ctx.allowed.empty())
      throw HelperError::failed("display previews need the agent (actor) and its allowed apps");
  } else {
    const orv::desktop::RunningApp app =
        namedBackgroundTarget(env_->rules, env_->tripwire(), request.app.value_or(""), ctx);
    ctx.requireAccessibility(*env_->abortState, env_->desktop.grants);
    enableAppAX(env_->desktop, env_->browsers(), app);
    const PreviewWindowChoice choice = previewWindowChecked(env_->desktop, app, request.window);
    target.app = app;
    target.window = choice.window;
    target.windowId = choice.windowId;
    minimized = choice.minimized;
  }
  const auto pipe = env_->framePipe();
  if (!pipe || pipe->isBroken())
    throw HelperError::failed("no frame pipe: preview frames go on fd 3, which this helper doesn't have");
  if (!env_->desktop.grants.screenCapturePreflight())
    throw HelperError(ErrorCode::permissionMissing,
                      "macOS has not granted Screen Recording to the ORV desktop helper; ask the "
                      "user to enable it in System Settings › Privacy & Security");
  ctx.checkAbort(*env_->abortState);
  const int fps = previewClampFps(request.maxFps, 10);
  const int edge = previewClampLongEdge(request.maxLongEdgePx, 1280);

  const auto reserved = registry_->reserve();
  if (!reserved)
    throw HelperError::failed("PREVIEW_LIMIT: at most " + std::to_string(kPreviewMaxStreams) +
                              " previews run at once; stop one first");
  target.id = *reserved;
  const std::string bundleId = target.app ? target.app->bundleId.value_or("") : "";
  std::shared_ptr<PreviewStream> stream;
  try {
    stream = PreviewStream::create(env_, registry_, std::move(target), ctx, fps, edge);
  } catch (...) {
    registry_->release();
    throw;
  }
  registry_->add(stream);

  if (!minimized) {
    if (auto failure = stream->startCaptureWaiting(kStartWait)) {
      abandonStart(stream);
      throw HelperError::failed(*failure);
    }
  }
  acceptStarted(stream);
  Value geometry;
  stream->q()->sync([&] {
    geometry = stream->geometryJSON();
    stream->startTimer();
  });
  return {{"stream_id", stream->id()},
          {"codec", "h264"},
          {"window", geometry},
          {"bundle_id", bundleId},
          {"minimized", minimized}};
}

Value PreviewOps::doPreviewStop(const PreviewRequest& request) {
  if (auto stream = registry_->named(request.streamId))
    stream->q()->async([stream] { stream->finish("stopped", PreviewStream::EndEvent::sent); });
  return Value::object();
}

Value PreviewOps::doPreviewKeyframe(const PreviewRequest& request) {
  previewNamed(request.streamId)->requestKeyframe();
  return Value::object();
}

Value PreviewOps::doPreviewRetarget(const PreviewRequest& request) {
  const auto stream = previewNamed(request.streamId);
  std::optional<orv::desktop::RunningApp> app;
  if (!stream->display()) app = env_->rules.runningApp(stream->pid());
  if (!app || app->terminated || app->instance != stream->instance())
    throw HelperError::failed("this preview can't be retargeted");
  checkBackgroundTarget(env_->rules, env_->tripwire(), *app, stream->ctx());
  const PreviewWindowChoice choice = previewWindowChecked(env_->desktop, *app, request.window);
  stream->q()->async([stream, choice] {
    stream->retarget(choice.window, choice.windowId, choice.minimized);
  });
  return {{"window_id", static_cast<std::int64_t>(choice.windowId)}, {"minimized", choice.minimized}};
}

Value PreviewOps::doPreviewUserControl(const PreviewRequest& request) {
  if (!request.on) throw HelperError::failed("preview_user_control: missing on");
  previewNamed(request.streamId)->setUserControl(*request.on);
  return {{"user_control", *request.on}};
}

Value PreviewOps::doPreviewConfigure(const PreviewRequest& request) {
  const auto stream = previewNamed(request.streamId);
  const auto configured = stream->requestConfigure(request.maxFps, request.maxLongEdgePx);
  if (!configured) throw noPreview(request.streamId);
  return {{"stream_id", stream->id()},
          {"max_fps", configured->fps},
          {"max_long_edge_px", configured->edge},
          {"width_px", configured->width},
          {"height_px", configured->height}};
}

void registerPreviewOps(HelperContext& context,
                        std::shared_ptr<orv::h264::CompressionBackend> encoderBackend) {
  registerPreviewOps(context, std::make_shared<PreviewOps>(std::make_shared<PreviewEnv>(
                                  context, std::move(encoderBackend))));
}

void registerPreviewOps(HelperContext& context, const std::shared_ptr<PreviewOps>& ops) {
  const auto row = [&](const char* name, OpQueue queue, auto run, bool selfTest = false) {
    context.ops.add(
        {.name = name,
         .queue = queue,
         .selfTest = selfTest,
         .foreground = [ops, run](const Value& request) { return run(*ops, request); }});
  };
  const auto typed = [](Value (PreviewOps::*handler)(const PreviewRequest&)) {
    return [handler](PreviewOps& o, const Value& r) {
      return (o.*handler)(PreviewRequest::fromJSON(r));
    };
  };
  row("preview_stop", OpQueue::reader, typed(&PreviewOps::doPreviewStop));
  row("preview_keyframe", OpQueue::reader, typed(&PreviewOps::doPreviewKeyframe));
  row("preview_start", OpQueue::previewOps, [](PreviewOps& o, const Value& r) {
    return o.doPreviewStart(PreviewRequest::fromJSON(r), OpContext(r));
  });
  row("preview_retarget", OpQueue::previewOps, typed(&PreviewOps::doPreviewRetarget));
  row("preview_user_control", OpQueue::previewOps, typed(&PreviewOps::doPreviewUserControl));
  row("preview_configure", OpQueue::previewOps, typed(&PreviewOps::doPreviewConfigure));
  const auto verdict = [](PreviewOps& o, const Value& r) { return o.doPreviewVerdict(r); };
  row("preview_verdict", OpQueue::previewOps, verdict, true);
}

Value previewProbeFacts() {
  return {{"preview_configure", true}, {"preview_max_streams", kPreviewMaxStreams}};
}

}  // namespace pilotd
