// A preview stream's capture: its configuration, starts by generation (so a late start
// never replaces a newer capture or outlives its stream), adoption on the queue, content
// filters of the target, and stops, asked for or not.
#include "pilotd/core/helper_pid.h"
#include "pilotd/core/log.h"
#include "pilotd/core/window_helpers.h"
#include "pilotd/preview/preview_limits.h"
#include "pilotd/preview/preview_stills.h"
#include "pilotd/preview/preview_stream.h"

namespace pilotd {

using orv::desktop::CaptureStream;
using orv::desktop::ContentFilter;
using orv::desktop::ShareableContent;
using orv::desktop::StreamConfiguration;
using orv::desktop::WindowId;

// Reads the size and rate as they stand at the call. startSCK takes its copy before anything
// asynchronous, so a size or rate changed later reaches the picture only through another start.
StreamConfiguration PreviewStream::configuration() const {
  StreamConfiguration c;
  c.width = size_.width;
  c.height = size_.height;
  c.fps = fps_;
  c.showsCursor = false;
  c.queueDepth = kPreviewQueueDepth;
  // Only a window preview leaves out the shadow; a display preview shows windows as they are
  // composed on screen.
  c.ignoreShadowsSingleWindow = !display_;
  return c;
}

void PreviewStream::startCapture() {
  beginCapture();
}

// The wait yields two nested optionals: an empty outer one means no answer within the timeout, an
// empty inner one means the capture started. A timeout doesn't withdraw the start, so a capture
// that comes later is still adopted if no newer start was made.
std::optional<std::string> PreviewStream::startCaptureWaiting(orv::dispatch::Duration timeout) {
  auto failure = beginCapture()->wait(timeout);
  if (!failure) return "capture did not start in time";
  return std::move(*failure);
}

// Begins one start and returns a one-shot that gets its outcome. The completion can run on any
// thread, so it touches only the generation state under startLock_ and leaves stream_ to adopt()
// on the queue.
std::shared_ptr<orv::dispatch::OneShot<std::optional<std::string>>> PreviewStream::beginCapture() {
  lastStart_ = env_->desktop.clock.now();
  std::uint64_t generation = 0;
  {
    orv::MutexLock hold(startLock_);
    // Each start takes the next number, and only the latest may clear starting_ or install its
    // capture. If start 1 is slow and start 2 begins, startGen_ is 2, so a late answer to 1
    // changes neither.
    generation = ++startGen_;
    starting_ = true;
  }
  const auto started = orv::dispatch::OneShot<std::optional<std::string>>::make();
  std::weak_ptr<PreviewStream> weak = weak_from_this();
  StartCompletion completion = [weak, generation, started](std::shared_ptr<CaptureStream> capture,
                                                           std::optional<std::string> failure) {
    auto self = weak.lock();
    if (failure) {
      if (self) {
        orv::MutexLock hold(self->startLock_);
        if (self->startGen_ == generation) self->starting_ = false;
      }
    } else if (self) {
      // The queued block holds the stream strongly, so it lives until adopt() has either installed
      // the capture or stopped it.
      self->q_->async([self, generation, capture] { self->adopt(generation, capture); });
    } else if (capture) {
      // The stream is gone, so nobody else would stop this capture.
      capture->stopCapture({});
    }
    // Set after adopt() is queued, not after it has run: a waiter told of success may still find
    // stream_ unchanged until the queue gets there.
    started->set(std::move(failure));
  };
  // A starter_ given to the stream replaces the real capture start; it has to call the completion
  // just as startSCK does.
  if (starter_) {
    starter_(*this, std::move(completion));
  } else {
    startSCK(*this, std::move(completion));
  }
  return started;
}

// Decides on the queue whether a started capture is still wanted. The generation is compared here
// and not in the completion, because a newer start may begin while this block waits its turn.
void PreviewStream::adopt(std::uint64_t generation, std::shared_ptr<CaptureStream> capture) {
  assertOnQueue();
  bool current = false;
  {
    orv::MutexLock hold(startLock_);
    current = startGen_ == generation;
    if (current) starting_ = false;
  }
  // A completion without a capture only ends the start; it installs nothing.
  if (current && !ended_ && capture) {
    // The old capture runs until its replacement has started, so a restart that fails leaves the
    // earlier one in place.
    stopCurrentCapture();
    stream_ = std::move(capture);
    sender_.requestKeyframe();
    return;
  }
  // Superseded by a newer start, or the stream has ended: the capture is already running and must
  // be stopped here.
  if (capture) capture->stopCapture({});
}

// Lists the shareable content, builds the target's filter, makes the stream and starts it. Each
// step that fails calls the completion with a reason and no capture, so starting_ is cleared and a
// waiter is answered. The callbacks hold the preview weakly, so a pending start doesn't keep it
// alive.
void PreviewStream::startSCK(PreviewStream& stream, StartCompletion completion) {
  const WindowId windowId = stream.windowId_;
  const StreamConfiguration configuration = stream.configuration();
  std::weak_ptr<PreviewStream> weak = stream.weak_from_this();
  orv::desktop::ScreenCapture& capture = stream.env_->desktop.capture;
  capture.shareableContent(
      false, false,
      [weak, windowId, configuration, &capture, completion = std::move(completion)](
          std::optional<ShareableContent> content, std::string error) {
        auto self = weak.lock();
        if (!self) {
          completion(nullptr, "capture failed: the preview is gone");
          return;
        }
        if (!content) {
          completion(nullptr, "capture failed: " + error);
          return;
        }
        auto filter = self->targetFilter(*content, windowId);
        if (const auto* why = std::get_if<std::string>(&filter)) {
          completion(nullptr, *why);
          return;
        }
        std::shared_ptr<CaptureStream> running = capture.makeStream(
            std::get<ContentFilter>(std::move(filter)), configuration, weak, self->q_);
        // The callback holds the new capture itself, as nothing else here owns it until adopt()
        // stores it.
        running->startCapture([running, completion](std::optional<std::string> failure) {
          if (failure) {
            completion(nullptr, "capture failed: " + *failure);
          } else {
            completion(running, std::nullopt);
          }
        });
      });
}

// Builds a filter from content listed now, by the same targetFilter rules as the running capture.
// A target that can't be captured becomes a HelperError, since this path has no completion to hand
// the reason to.
ContentFilter PreviewStream::freshFilter() {
  const WindowId windowId = windowId_;
  return previewFilterFromContent(env_->desktop.capture, display_, kPreviewStillTimeout,
                                  display_ ? "the display's capture filter took too long"
                                           : "the window's capture filter took too long",
                                  [&](const ShareableContent& content) {
                                    auto filter = targetFilter(content, windowId);
                                    if (const auto* why = std::get_if<std::string>(&filter))
                                      throw HelperError::failed(*why);
                                    return std::get<ContentFilter>(std::move(filter));
                                  });
}

// Returns the filter, or a string saying why the target can't be captured. Starts, refreshes and
// freshFilter() all come through here, so they share the same exclusions and owner check.
std::variant<ContentFilter, std::string> PreviewStream::targetFilter(
    const ShareableContent& content, WindowId windowId) const {
  if (display_) {
    const auto mainId = env_->desktop.displays.mainDisplayId();
    const orv::desktop::ShareableDisplay* found = nullptr;
    for (const auto& d : content.displays)
      if (d.displayID == mainId) found = &d;
    if (!found) return "the main display can't be captured";
    std::vector<WindowId> excluded;
    for (const auto& w : content.windows) {
      if (!w.owningPid) continue;
      // The helper's own windows and those of denied apps are left out of the capture. Windows
      // without an owner or a running app aren't excluded here; DisplayBlackout::windows() lists
      // those for painting.
      if (*w.owningPid == kHelperPid()) {
        excluded.push_back(w.windowID);
      } else if (auto app = env_->rules.runningApp(*w.owningPid);
                 app && env_->rules.isDenied(*app, false)) {
        excluded.push_back(w.windowID);
      }
    }
    return orv::desktop::displayFilter(*found, std::move(excluded),
                                       scaleFactor(env_->desktop.displays, found->frame));
  }
  for (const auto& w : content.windows) {
    if (w.windowID != windowId) continue;
    // The window's number alone isn't enough: it must still belong to the process the preview was
    // started for.
    if (!w.owningPid || *w.owningPid != pid_) return "the window changed owner";
    return orv::desktop::desktopIndependentWindowFilter(
        w, scaleFactor(env_->desktop.displays, w.frame));
  }
  return "the window can't be captured (it may be on another Space)";
}

void PreviewStream::stopCurrentCapture() {
  if (stream_) stream_->stopCapture({});
  stream_.reset();
}

// Handles a stop nobody asked for. The pointer is only compared, never followed, so it may outlive
// its capture. After stopCurrentCapture() or a replacement, stream_ no longer matches and the
// report is dropped.
void PreviewStream::didStopWithError(CaptureStream& capture, const std::string& description) {
  std::weak_ptr<PreviewStream> weak = weak_from_this();
  CaptureStream* stopped = &capture;
  q_->async([weak, stopped, description] {
    auto self = weak.lock();
    if (!self || self->stream_.get() != stopped) return;
    self->stream_.reset();
    logErr("preview " + self->id_ + ": capture stopped: " + description);
  });
}

// The excluded windows are a snapshot, so a window a denied app opens later is left out only after
// a refresh. The capture is remembered weakly at the call: the new filter goes to that one, not to
// a successor, and nothing happens if it is gone.
void PreviewStream::refreshFilter() {
  std::weak_ptr<PreviewStream> weak = weak_from_this();
  const WindowId windowId = windowId_;
  std::weak_ptr<CaptureStream> capture = stream_;
  env_->desktop.capture.shareableContent(
      false, false,
      [weak, windowId, capture](std::optional<ShareableContent> content, const std::string&) {
        auto self = weak.lock();
        auto running = capture.lock();
        if (!self || !running || !content) return;
        // Without a filter, the next refresh tries again.
        auto filter = self->targetFilter(*content, windowId);
        if (auto* made = std::get_if<ContentFilter>(&filter))
          running->updateContentFilter(std::move(*made), {});
      });
}

}  // namespace pilotd
