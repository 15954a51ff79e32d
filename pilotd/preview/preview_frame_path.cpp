// What a preview stream does with pictures: judging (now, and by the samples around
// their capture), the fence, the settle gate and the plan of each picture, state changes
// with their events and the minimized marker, and the fresh stills sent after a second
// without pictures.
#include "pilotd/core/screen_lock.h"
#include "pilotd/core/window_helpers.h"
#include "pilotd/preview/preview_pictures.h"
#include "pilotd/preview/preview_stills.h"
#include "pilotd/preview/preview_stream.h"
#include "pilotd/preview/preview_timing.h"
#include "pilotd/preview/preview_window.h"

namespace pilotd {

using orv::desktop::CaptureSample;
using orv::desktop::CaptureStream;
using orv::desktop::ContentFilter;
using orv::image::PixelBuffer;
using Kind = PreviewVerdict::Kind;

namespace {

// In seconds. judge reads the window on the stream's queue for the pictures it handles, so an app
// that does not answer must not hold the queue for long.
constexpr float kJudgeElementTimeout = 0.25F;

// A picture's status attachment says it is not complete.
bool incomplete(const CaptureSample& sample) {
  // A sample without an integer status counts as complete, and so does status 0; a status of 1,
  // say, makes didOutputSample drop the sample before it is judged.
  const auto& status = sample.status;
  if (!status.is_number_integer() && !status.is_number_unsigned()) return false;
  return status.get<std::int64_t>() != 0;
}

}  // namespace

// Collects facts about screen, app, window and page, and lets previewDecision turn them into a
// verdict. Callers still pass the verdict through gate_ before a picture shows. It also leaves
// judgedLocked_ and lastLockedAt_ for later steps, so it must run on the stream's queue.
PreviewVerdict PreviewStream::judge() {
  assertOnQueue();
  const orv::desktop::Desktop& desktop = env_->desktop;
  bool locked = tickLocked_ || sessionScreenLocked(desktop.system);
  const double now = hostClock();
  // Kept after the unlock: later judgements measure from it how long ago the screen was last seen
  // locked.
  if (locked) lastLockedAt_ = now;
  judgedLocked_ = locked;
  // A display preview has no app, window or page to check, so the lock alone decides.
  if (display_) return locked ? PreviewVerdict::redacted() : PreviewVerdict::live();

  const auto app = env_->rules.runningApp(pid_);
  // A pid can be reused by a new process, so the instance must match as well; a relaunched app
  // ends the stream instead of taking it over.
  if (!app || app->terminated || !instance_ || app->instance != *instance_)
    return PreviewVerdict::ended("app_quit");

  WindowFacts facts;
  facts.appRunning = true;
  facts.locked = locked;
  // While the screen is locked the window is not read at all, so a failed read cannot be taken for
  // a closed window.
  if (!locked) {
    if (!axWindow_) {
      facts.windowGone = true;
    } else {
      axWindow_->setMessagingTimeout(kJudgeElementTimeout);
      auto read = axWindow_->attribute("AXMinimized");
      // An element lost across a screen lock is looked up again by its window's id.
      if (read.error == orv::desktop::kAXErrorInvalidUIElement && lastLockedAt_ && windowId_ != 0) {
        if (auto again = appWindow(desktop, *app, windowId_)) {
          adoptWindow(again);
          axWindow_->setMessagingTimeout(kJudgeElementTimeout);
          read = axWindow_->attribute("AXMinimized");
        }
      }
      // With the lock last seen at 50 and now at 50.4, sinceUnlock is 0.4; it stays empty if this
      // stream never saw a lock. The check needs it to tell an element still settling after an
      // unlock from a window that is gone.
      const PreviewWindowCheck check = previewWindowCheck(
          {.axInvalid = read.error == orv::desktop::kAXErrorInvalidUIElement,
           .sinceUnlock = lastLockedAt_ ? std::optional(now - *lastLockedAt_) : std::nullopt});
      // Settling is handled as a lock, and judgedLocked_ is set too, so that the reason sent with
      // a black still agrees with the verdict.
      if (check == PreviewWindowCheck::settling) {
        facts.locked = true;
        judgedLocked_ = true;
      } else if (check == PreviewWindowCheck::gone) {
        // A read that fails in another way, such as a timeout, does not mark the window as gone
        // and leaves minimized at its initial value.
        facts.windowGone = true;
      } else if (const bool* minimized = std::get_if<bool>(&read.value.v); read.ok() && minimized) {
        facts.minimized = *minimized;
      }
    }
  }
  facts.browser = browser_;
  facts.pageAllowed = true;
  // The page is read only while the window could show it. In the other cases pageAllowed stays
  // true and the verdict rests on the remaining facts.
  if (browser_ && !facts.windowGone && !facts.minimized && !facts.locked && axWindow_) {
    try {
      env_->browsers().checkBrowserWindow(*app, axWindow_, ctx_.urlPolicy);
    } catch (const HelperError&) {
      // Every HelperError counts as a refusal, so a page that could not be checked is treated like
      // one that is not allowed.
      facts.pageAllowed = false;
    }
  }
  facts.denied = env_->rules.isDenied(*app, true);
  facts.allowed = ctx_.isAllowed(*app);
  return previewDecision(facts);
}

// The path of a captured picture: fence, verdict of now, verdict at capture, settle gate, plan,
// state event, encoder. A picture dropped at the fence is not judged, so it neither steps the gate
// nor changes the state.
void PreviewStream::didOutputSample(CaptureStream& /*capture*/, const CaptureSample& sample) {
  assertOnQueue();
  if (ended_ || !accepted_ || !sample.image) return;
  if (incomplete(sample)) return;
  if (fence_.holds()) {
    paused_ = true;
    return;
  }
  // The first picture after the fence lifts is asked for as a key frame, so that it decodes
  // without any earlier picture.
  if (paused_) {
    paused_ = false;
    sender_.requestKeyframe();
  }
  const PreviewVerdict v = judge();
  const double now = hostClock();
  const PixelBuffer& picture = *sample.image;
  if (v.kind == Kind::minimized) {
    // Nothing is sent as a picture here, but the gate must still step: it ends the live spell, and
    // the restored window has to settle again.
    gate_.apply(v, browser_, sample.presentationTime, now);
    setState(v, "");
    return;
  }
  if (v.kind == Kind::ended) {
    finish(v.reason, EndEvent::sent);
    return;
  }
  // The samples from before the capture to the one taken now, after it.
  const AtCapture at =
      atCapture(v, sample.presentationTime, sample.presentationTime, {watch_->sampleNow()});
  // The gate gets the verdict at capture, not v, so trouble that only the samples saw also starts
  // a new settle period.
  const PreviewVerdict gated = gate_.apply(at.verdict, browser_, sample.presentationTime, now);
  const PreviewFramePlan plan = previewFramePlan(at.verdict, gated, at.covered, at.locked);
  const PixelBuffer* out = &picture;
  std::shared_ptr<PixelBuffer> painted;
  if (!plan.black && display_) {
    painted = painter_.painted(picture, at.paint);
    out = painted.get();
  }
  if (plan.black || !out) out = painter_.black(picture.width(), picture.height());
  // Comes before encodeNow: the event precedes the picture it describes, and the key frame
  // requested on a change applies to that picture.
  setState(plan.shown, "");
  if (!out) return;
  encodeNow(*out, plan.black, plan.reason);
}

// Only a change of the state word has an effect: redacted, redacted, live gives two events. A
// second verdict with the same word but another reason stays silent.
void PreviewStream::setState(const PreviewVerdict& verdict, const std::string& reason) {
  const std::string word(verdict.state());
  if (word == state_) return;
  state_ = word;
  if (verdict.kind == Kind::live || verdict.kind == Kind::redacted) sender_.requestKeyframe();
  orv::json::Value event{{"event", "preview_state"}, {"stream_id", id_}, {"state", word}};
  if (!reason.empty()) event["reason"] = reason;
  env_->emit(event);
  if (verdict.kind == Kind::minimized) sender_.sendMinimizedMarker(geometry_);
}

void PreviewStream::encodeNow(const PixelBuffer& buffer, bool redacted, std::string_view reason) {
  sender_.encode(buffer, geometry_, redacted, reason);
  // The encoder is done with the picture.
  if (!redacted) painter_.dropBlack();
}

// Sends a fresh still, or a black picture in its place, when no captured pictures arrive. With
// Repeat::whenDue it waits until the sender has been idle for kPreviewRepeatSeconds; other calls
// skip that wait.
void PreviewStream::repeatLast(Repeat when) {
  assertOnQueue();
  if (ended_ || !accepted_) return;
  if (when == Repeat::whenDue && !sender_.idleFor(kPreviewRepeatSeconds)) return;
  if (fence_.holds()) return;
  // Without a capture stream there is something to repeat only under a lock, where black pictures
  // keep the preview going.
  if (!stream_ && !(tickLocked_ || sessionScreenLocked(env_->desktop.system))) return;

  const PreviewVerdict v = judge();
  const double now = hostClock();
  // A picture is at stake before it is captured, so with browser rules the first call after the
  // turn to live gives redacted and the next one may show.
  const PreviewVerdict observed = gate_.observe(v, browser_, now, PreviewGate::Stake::picture);
  if (v.kind == Kind::minimized) {
    setState(v, "");
    return;
  }
  if (v.kind == Kind::ended) {
    finish(v.reason, EndEvent::sent);
    return;
  }
  // Must precede the still and the black picture, which both take their dimensions from size_.
  if (display_) refreshGeometryAndCapture();
  std::string_view reason = previewRedactReason(v, observed, judgedLocked_);
  std::optional<PixelBuffer> out;
  if (observed.kind == Kind::live) out = freshStill(reason);
  const PixelBuffer* picture = out ? &*out : painter_.black(size_.width, size_.height);
  if (!picture) return;
  const bool redacted = !out;
  // Asked a second time because an abort can arrive while the still is being captured.
  if (fence_.holds()) return;
  // The state follows what is sent, as on the frame path: a window whose content never
  // changes goes live with its first fresh still.
  setState(redacted ? PreviewVerdict::redacted() : PreviewVerdict::live(), "");
  // setState asks for a key frame only on a change; this makes every still one, even in an
  // unchanged state.
  sender_.requestKeyframe();
  encodeNow(*picture, redacted, reason);
}

// Brackets the capture: sample, clock, capture, clock, judge, sample. The window may change during
// the capture, so the verdict from before it is not enough. Returns nothing, with reason set, when
// the caller must send black.
std::optional<PixelBuffer> PreviewStream::freshStill(std::string_view& reason) {
  const PreviewFacts before = watch_->sampleNow();
  const double captured = hostClock();
  std::optional<PixelBuffer> still;
  try {
    still = refreshCapture();
  } catch (const HelperError&) {
    reason = kRedactUnavailable;
    return std::nullopt;
  }
  const double taken = hostClock();
  const PreviewVerdict after = judge();
  const double now2 = hostClock();
  const PreviewVerdict afterObserved =
      gate_.observe(after, browser_, now2, PreviewGate::Stake::picture);
  const AtCapture at = atCapture(after, captured, taken, {before, watch_->sampleNow()});
  if (at.verdict.kind != Kind::live) {
    // What only the samples saw ends the live spell as a verdict of now would.
    if (after.kind == Kind::live)
      gate_.observe(at.verdict, browser_, now2, PreviewGate::Stake::nothing);
    reason = previewRedactReason(at.verdict, PreviewVerdict::live(), at.locked);
    return std::nullopt;
  }
  // observe knows no capture time, so settling is checked here. If the window turned live at 100,
  // a still from 100.0 is refused as starting; the next, about a second later, passes.
  if (afterObserved.kind != Kind::live || !at.covered || !gate_.liveSince ||
      captured < *gate_.liveSince + kPreviewSettleSeconds || captured > now2 + kPreviewClockSlack) {
    reason = kRedactStarting;
    return std::nullopt;
  }
  std::optional<PixelBuffer> out = pixelBuffer(*still, size_.width, size_.height);
  if (out && display_) out = painter_.paintedStill(*out, at.paint);
  if (!out) reason = kRedactUnavailable;
  return out;
}

PixelBuffer PreviewStream::refreshCapture() {
  orv::desktop::ScreenCapture& capture = env_->desktop.capture;
  if (display_) return previewCaptureImage(capture, freshFilter(), kPreviewStillTimeout);
  // Checked before the cache is used, so a stored filter does not serve a window that has closed
  // or passed to another process.
  const auto owner = windowPlace(env_->desktop.windows, windowId_);
  if (!owner || owner->pid != pid_ || !owner->bounds) {
    refreshFilterCache_.reset();
    throw HelperError::failed("the window is gone or changed owner");
  }
  // Reuses the filter while id and bounds are unchanged; a moved or resized window gets a new one.
  if (refreshFilterCache_ && refreshFilterCache_->windowId == windowId_ &&
      refreshFilterCache_->bounds == *owner->bounds) {
    try {
      return previewCaptureImage(capture, refreshFilterCache_->filter, kPreviewStillTimeout);
    } catch (const HelperError&) {
      refreshFilterCache_.reset();
      throw;
    }
  }
  refreshFilterCache_.reset();
  ContentFilter filter = freshFilter();
  PixelBuffer still = previewCaptureImage(capture, filter, kPreviewStillTimeout);
  // Stored only after a capture with it succeeded, and moved only after its last use.
  refreshFilterCache_ = FilterCache{windowId_, *owner->bounds, std::move(filter)};
  return still;
}

}  // namespace pilotd
