// A preview stream's life: creation and geometry, retargeting, reconfiguration, user
// control, the timer and `tick`, and `finish`.
#include "pilotd/preview/preview_stream.h"

#include "base/memory/returned_memory.h"
#include "pilotd/core/display_info.h"
#include "pilotd/core/screen_lock.h"
#include "pilotd/core/status_info.h"
#include "pilotd/core/window_helpers.h"
#include "pilotd/preview/preview_display_blackout.h"
#include "pilotd/preview/preview_limits.h"
#include "pilotd/preview/preview_registry.h"
#include "pilotd/preview/preview_timing.h"

namespace pilotd {

using orv::desktop::AXElementRef;
using orv::desktop::Rect;
using orv::desktop::WindowId;

std::string previewQueueLabel(const std::string& id) {
  return "orv.desktop.helper.preview." + id;
}

// Construction takes two steps because the watch needs a weak pointer to the stream, and none
// exists until the shared pointer does. Nothing is captured yet and no timer runs: that begins
// with `startTimer`.
std::shared_ptr<PreviewStream> PreviewStream::create(std::shared_ptr<PreviewEnv> env,
                                                     std::shared_ptr<PreviewRegistry> registry,
                                                     Target target, OpContext ctx, int fps,
                                                     int maxLongEdge) {
  // A stream's pictures and encoder are megabytes; once it is gone, what it freed goes
  // back to the system.
  std::shared_ptr<PreviewStream> stream(
      new PreviewStream(std::move(env), std::move(registry), std::move(target), std::move(ctx),
                        fps, maxLongEdge),
      [](PreviewStream* gone) {
        delete gone;
        orv::memory::giveBackFreedMemory();
      });
  // The stream owns the watch, so a strong pointer here would form a cycle and neither would ever
  // be freed. Once the stream is gone, the sampler answers with default facts.
  std::weak_ptr<PreviewStream> weak = stream;
  stream->watch_ = std::make_shared<PreviewWatch>(stream->env_->desktop.clock, [weak] {
    auto self = weak.lock();
    return self ? self->sampleFacts() : PreviewFacts{};
  });
  // Gives the stream its size and `requestConfigure` its content before anyone else can hold the
  // stream.
  stream->refreshGeometry();
  return stream;
}

// Several arguments are moved into members and then needed again, so later initializers read the
// member: the queue's label comes from `id_`, the fence's tag from `ctx_` and the watched window
// from `axWindow_`. A stream without an app has pid 0 and no instance, and a display never counts
// as a browser.
PreviewStream::PreviewStream(std::shared_ptr<PreviewEnv> env,
                             std::shared_ptr<PreviewRegistry> registry, Target target,
                             OpContext ctx, int fps, int maxLongEdge)
    : env_(std::move(env)),
      registry_(std::move(registry)),
      id_(std::move(target.id)),
      display_(target.display),
      pid_(target.app ? target.app->pid() : 0),
      instance_(target.app ? std::optional(target.app->instance) : std::nullopt),
      browser_(!display_ && target.app && env_->browsers().isBrowserLike(*target.app, true)),
      ctx_(std::move(ctx)),
      q_(orv::dispatch::SerialQueue::create(previewQueueLabel(id_))),
      fence_(env_->abortState, ctx_.tag()),
      sender_(*env_, id_, fence_, fps),
      windowId_(target.windowId),
      axWindow_(std::move(target.window)),
      blackout_(display_ ? std::make_unique<DisplayBlackout>(*env_) : nullptr),
      painter_(env_->desktop.displays),
      fps_(fps),
      maxLongEdge_(maxLongEdge),
      watchWindow_(axWindow_),
      cfgFps_(fps),
      cfgEdge_(maxLongEdge) {
  if (browser_) {
    if (auto app = env_->rules.runningApp(pid_)) env_->browsers().ensureBrowserAX(*app);
  }
}

PreviewStream::~PreviewStream() { timer_.cancel(); }

void PreviewStream::assertOnQueue() const {
  if (!q_->isCurrent())
    orv::dispatch::fatal("preview " + id_ + ": its queue's state touched off it");
}

double PreviewStream::hostClock() const { return hostNow(env_->desktop.clock); }

// When the window has no readable frame, `geometry_` reports a zero rectangle at scale 2, but
// `size_` and `cfgContent_` keep their last good values. A window that is briefly unreadable
// therefore does not resize the running capture.
void PreviewStream::refreshGeometry() {
  Rect bounds;
  double scale = 2;
  if (display_) {
    const auto& displays = env_->desktop.displays;
    bounds = displays.bounds(displays.mainDisplayId());
    const orv::json::Value geometry = mainDisplayGeometry(env_->desktop);
    if (const auto* s = orv::json::find(geometry, "scale_factor"); s && s->is_number())
      scale = *orv::json::getNumber(geometry, "scale_factor");
  } else if (auto frame = axWindow_ ? axFrame(*axWindow_) : std::nullopt) {
    bounds = *frame;
    scale = scaleFactor(env_->desktop.displays, *frame);
  }
  geometry_ = {{"window_id", static_cast<std::int64_t>(windowId_)},
               {"x", bounds.minX()},
               {"y", bounds.minY()},
               {"width_points", bounds.size.width},
               {"height_points", bounds.size.height},
               {"scale_factor", scale}};
  if (bounds.size.width > 0 && bounds.size.height > 0) {
    size_ = previewSize(bounds.size.width, bounds.size.height, scale, maxLongEdge_);
    // `requestConfigure` reads this copy off the queue, so it is written under the lock.
    orv::MutexLock hold(cfgLock_);
    cfgContent_ = {bounds.size.width, bounds.size.height, scale};
  }
}

void PreviewStream::refreshGeometryAndCapture() {
  const PreviewSize before = size_;
  refreshGeometry();
  // A window that only moved changes `geometry_` but not `size_`, and then the capture is left
  // alone.
  if (stream_ && size_ != before) stream_->updateConfiguration(configuration(), {});
}

// Returns at once for a display, an ended stream or the window already shown. An id of 0 means
// that the window is not known yet: the old capture stops, none starts here, and `tick` looks the
// id up later.
void PreviewStream::retarget(AXElementRef window, WindowId windowId, bool minimized) {
  assertOnQueue();
  if (ended_ || display_ || (windowId != 0 && windowId == windowId_)) return;
  stopCurrentCapture();
  {
    // The new generation sets a start still under way for the old window apart from the next one.
    // Were `starting_` left true, `tick` would go on taking that old start for a current one.
    orv::MutexLock hold(startLock_);
    ++startGen_;
    starting_ = false;
  }
  adoptWindow(std::move(window));
  windowId_ = windowId;
  // The cached filter, the gate's history and user control all belong to the old window, so they
  // are cleared before the new one is measured and started.
  refreshFilterCache_.reset();
  gate_ = PreviewGate{};
  fence_.setUserControl(false);
  refreshGeometry();
  if (minimized) {
    setState(PreviewVerdict::minimized(), "");
  } else if (windowId != 0) {
    startCapture();
  }
}

// Answers the caller at once from the copies under `cfgLock_`, without waiting for the queue,
// where the change itself is made later. The size is a prediction: content of 1440 x 900 points at
// scale 2 with an edge of 1280 gives 1280 x 800. With no content known, width and height keep
// their defaults.
std::optional<PreviewStream::Configured> PreviewStream::requestConfigure(
    std::optional<double> fps, std::optional<double> maxLongEdge) {
  Configured out;
  std::array<double, 3> content{};
  {
    orv::MutexLock hold(cfgLock_);
    if (cfgEnded_) return std::nullopt;
    out.fps = previewClampFps(fps, cfgFps_);
    out.edge = previewClampLongEdge(maxLongEdge, cfgEdge_);
    // Stored before the queue has acted, so a second request that comes quickly builds on this one
    // and not on older values.
    cfgFps_ = out.fps;
    cfgEdge_ = out.edge;
    content = cfgContent_;
  }
  if (content[0] > 0 && content[1] > 0) {
    const PreviewSize predicted = previewSize(content[0], content[1], content[2], out.edge);
    out.width = predicted.width;
    out.height = predicted.height;
  }
  q_->async([self = shared_from_this(), fps = out.fps, edge = out.edge] {
    self->configure(fps, edge);
  });
  return out;
}

// May run after the stream has ended, because the request was queued earlier; it then changes
// nothing. The new edge must be in place before `refreshGeometry`, which computes `size_` from it.
PreviewSize PreviewStream::configure(int fps, int maxLongEdge) {
  assertOnQueue();
  if (ended_) return size_;
  const PreviewSize oldSize = size_;
  const int oldFps = fps_;
  fps_ = fps;
  maxLongEdge_ = maxLongEdge;
  refreshGeometry();
  if (fps_ != oldFps) sender_.setFrameRate(fps_);
  if (stream_ && (fps_ != oldFps || size_ != oldSize))
    stream_->updateConfiguration(configuration(), {});
  // Asked for even when neither the rate nor the size changed.
  sender_.requestKeyframe();
  if (size_ != oldSize) q_->async([self = shared_from_this()] { self->repeatLast(Repeat::now); });
  return size_;
}

// The encoder can only mark the next picture as a key frame, and an unchanging window may not
// bring one soon, so the last picture is repeated on the queue.
void PreviewStream::requestKeyframe() {
  sender_.requestKeyframe();
  q_->async([self = shared_from_this()] { self->repeatLast(Repeat::now); });
}

void PreviewStream::setUserControl(bool on) {
  // The fence returns false when there is nothing to act on, and then no key frame or repeat is
  // spent.
  if (!fence_.setUserControl(on)) return;
  sender_.requestKeyframe();
  q_->async([self = shared_from_this()] {
    self->paused_ = false;
    self->repeatLast(Repeat::now);
  });
}

void PreviewStream::startTimer() {
  assertOnQueue();
  // The timer is a member of the stream, so a strong capture would keep the stream alive for as
  // long as the timer runs.
  std::weak_ptr<PreviewStream> weak = weak_from_this();
  timer_ = orv::dispatch::Timer::repeating(kPreviewTimerPeriod, kPreviewTimerPeriod, q_, [weak] {
    if (auto self = weak.lock()) self->timerFired();
  });
  watch_->start(watch_);
}

// One timer serves two rhythms: every `kPreviewTimerFiresPerTick`th fire does the full `tick`, and
// the fires between only repeat the last picture when it is due.
void PreviewStream::timerFired() {
  assertOnQueue();
  ++timerFires_;
  if (timerFires_ % kPreviewTimerFiresPerTick == 0) {
    tick();
  } else if (!ended_) {
    repeatLast(Repeat::whenDue);
  }
}

// The order matters: the verdict may end the stream, then the state and the repeat follow from it,
// and only a stream still alive gets new geometry, a filter or a capture.
void PreviewStream::tick() {
  if (ended_) return;
  tickLocked_ = screenLocked(env_->desktop);
  const PreviewVerdict v = judge();
  const double now = hostClock();
  gate_.observe(v, browser_, now, PreviewGate::Stake::nothing);
  if (v.kind == PreviewVerdict::Kind::ended) {
    finish(v.reason, EndEvent::sent);
    return;
  }
  if (v.kind == PreviewVerdict::Kind::minimized) setState(v, "");
  // Comes after the minimized state so that a locked screen has the last word when both hold.
  if (judgedLocked_) setState(v, std::string(kRedactScreenLocked));
  repeatLast(Repeat::whenDue);
  // Read again after the repeat, so that a stream ended in the meantime is not given a new
  // capture.
  if (ended_) return;
  // Looks up the id that was still 0 at creation or in `retarget`. Once found, it counts as a
  // target below, so the capture can start in this same tick.
  if (!display_ && windowId_ == 0 && v.kind != PreviewVerdict::Kind::minimized && axWindow_) {
    windowId_ = cgWindowID(env_->desktop, axWindow_, pid_);
  }
  refreshGeometryAndCapture();
  // A running capture needs no start; for a display its filter is renewed on each tick.
  if (stream_) {
    if (display_) refreshFilter();
    return;
  }
  bool starting = false;
  {
    orv::MutexLock hold(startLock_);
    starting = starting_;
  }
  // A stream that never started counts as 1e9 seconds since its last start, so no waiting time
  // between starts can hold back the first.
  const double sinceLastStart =
      lastStart_ ? std::chrono::duration<double>(env_->desktop.clock.now() - *lastStart_).count()
                 : 1e9;
  if (previewShouldStartCapture({.locked = judgedLocked_,
                                 .minimized = v.kind == PreviewVerdict::Kind::minimized,
                                 .hasTarget = display_ || windowId_ != 0,
                                 .starting = starting,
                                 .sinceLastStart = sinceLastStart})) {
    startCapture();
  }
}

// The single way out of a stream's life, on its queue; a second call does nothing, so the ended
// event goes out at most once.
void PreviewStream::finish(const std::string& reason, EndEvent event) {
  assertOnQueue();
  if (ended_) return;
  // Set before anything is torn down, so work already queued, such as `configure` or a timer fire,
  // finds the stream ended and leaves it alone.
  ended_ = true;
  {
    // From here `requestConfigure` answers nothing instead of promising a size that will not come.
    orv::MutexLock hold(cfgLock_);
    cfgEnded_ = true;
  }
  timer_.cancel();
  watch_->stop();
  refreshFilterCache_.reset();
  // The capture stops before the sender, so the source of pictures is closed before the encoder's
  // session is dropped.
  stopCurrentCapture();
  sender_.stop();
  // Gives up the registry's entry while members are still in use below, so the caller must hold
  // the stream, as the timer's callback does with `self`.
  registry_->remove(id_);
  state_ = "ended";
  if (event == EndEvent::sent)
    env_->emit({{"event", "preview_state"}, {"stream_id", id_}, {"state", "ended"}, {"reason", reason}});
}

}  // namespace pilotd
