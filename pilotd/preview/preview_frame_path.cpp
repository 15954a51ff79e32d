// What a preview stream does with pictures: judging (now, and by the samples around
// their capture), the fence, the settle gate, black and painted pictures, encoding with
// the record header, sending, state changes with their events and the minimized marker,
// and the fresh stills sent after a second without pictures.
#include "pilotd/core/screen_lock.h"
#include "pilotd/core/window_helpers.h"
#include "pilotd/preview/frame_record.h"
#include "pilotd/preview/preview_pictures.h"
#include "pilotd/preview/preview_stills.h"
#include "pilotd/preview/preview_stream.h"
#include "pilotd/preview/preview_timing.h"

namespace pilotd {

using orv::desktop::CaptureSample;
using orv::desktop::CaptureStream;
using orv::desktop::ContentFilter;
using orv::image::PixelBuffer;
using Kind = PreviewVerdict::Kind;

namespace {

constexpr float kJudgeElementTimeout = 0.25F;

// A picture's status attachment says it is not complete.
bool incomplete(const CaptureSample& sample) {
  const auto& status = sample.status;
  if (!status.is_number_integer() && !status.is_number_unsigned()) return false;
  return status.get<std::int64_t>() != 0;
}

}  // namespace

PreviewVerdict PreviewStream::judge() {
  const orv::desktop::Desktop& desktop = env_->desktop;
  bool locked = tickLocked_ || sessionScreenLocked(desktop.system);
  const double now = hostClock();
  if (locked) lastLockedAt_ = now;
  judgedLocked_ = locked;
  if (display_) return locked ? PreviewVerdict::redacted() : PreviewVerdict::live();

  const auto app = env_->rules.runningApp(pid_);
  if (!app || app->terminated || !instance_ || app->instance != *instance_)
    return PreviewVerdict::ended("app_quit");

  WindowFacts facts;
  facts.appRunning = true;
  facts.locked = locked;
  if (!locked) {
    if (!axWindow_) {
      facts.windowGone = true;
    } else {
      axWindow_->setMessagingTimeout(kJudgeElementTimeout);
      auto read = axWindow_->attribute("AXMinimized");
      if (read.error == orv::desktop::kAXErrorInvalidUIElement && lastLockedAt_ && windowId_ != 0) {
        if (auto again = appWindow(desktop, *app, windowId_)) {
          adoptWindow(again);
          axWindow_->setMessagingTimeout(kJudgeElementTimeout);
          read = axWindow_->attribute("AXMinimized");
        }
      }
      if (read.error == orv::desktop::kAXErrorInvalidUIElement) {
        if (lastLockedAt_ && now - *lastLockedAt_ < kPreviewUnlockGraceSeconds) {
          facts.locked = true;
          judgedLocked_ = true;
        } else {
          facts.windowGone = true;
        }
      } else if (read.ok()) {
        if (const bool* minimized = std::get_if<bool>(&read.value.v)) facts.minimized = *minimized;
      }
    }
  }
  facts.browser = browser_;
  facts.pageAllowed = true;
  if (browser_ && !facts.windowGone && !facts.minimized && !facts.locked && axWindow_) {
    try {
      env_->browsers().checkBrowserWindow(*app, axWindow_, ctx_.urlPolicy);
    } catch (const HelperError&) {
      facts.pageAllowed = false;
    }
  }
  facts.denied = env_->rules.isDenied(*app, true);
  facts.allowed = ctx_.isAllowed(*app);
  return previewDecision(facts);
}

void PreviewStream::didOutputSample(CaptureStream& /*capture*/, const CaptureSample& sample) {
  if (ended_ || !accepted_ || !sample.image) return;
  if (incomplete(sample)) return;
  if (fenced()) {
    paused_ = true;
    return;
  }
  if (paused_) {
    paused_ = false;
    encoder_->requestKeyframe();
  }
  const PreviewVerdict v = judge();
  const bool browserWindow = browser_ && !display_;
  const double now = hostClock();
  const PixelBuffer& picture = *sample.image;
  if (v.kind == Kind::minimized) {
    gate_.apply(v, browserWindow, sample.presentationTime, now);
    setState(v, "");
    return;
  }
  if (v.kind == Kind::ended) {
    finish(v.reason, true);
    return;
  }
  // The samples from before the capture to the one taken now, after it.
  const AtCapture at =
      atCapture(v, sample.presentationTime, sample.presentationTime, {watch_->sampleNow()});
  const PreviewVerdict gated = gate_.apply(at.verdict, browserWindow, sample.presentationTime, now);
  const PreviewVerdict shows = at.covered ? gated : PreviewVerdict::redacted();
  const PixelBuffer* out = nullptr;
  std::shared_ptr<PixelBuffer> painted;
  bool redacted = false;
  PreviewVerdict shown = at.verdict;
  if (at.verdict.kind == Kind::redacted) {
    out = blackFrame(picture.width(), picture.height());
    redacted = true;
  } else if (shows.kind == Kind::live) {
    if (display_) {
      painted = paintedPictures_.take(picture.width(), picture.height());
      if (painted &&
          !paintCopy(picture, paintInPixels(at.paint, picture.width(), picture.height()), *painted))
        painted.reset();
      out = painted ? painted.get() : blackFrame(picture.width(), picture.height());
    } else {
      out = &picture;
    }
  } else {
    out = blackFrame(picture.width(), picture.height());
    redacted = true;
    shown = PreviewVerdict::redacted();
  }
  setState(shown, "");
  if (!out) return;
  encodeNow(*out, redacted, std::string(previewRedactReason(at.verdict, shows, at.locked)));
}

void PreviewStream::setState(const PreviewVerdict& verdict, const std::string& reason) {
  const std::string word(verdict.state());
  if (word == state_) return;
  state_ = word;
  if (verdict.kind == Kind::live || verdict.kind == Kind::redacted) encoder_->requestKeyframe();
  orv::json::Value event{{"event", "preview_state"}, {"stream_id", id_}, {"state", word}};
  if (!reason.empty()) event["reason"] = reason;
  env_->emit(event);
  if (verdict.kind != Kind::minimized) return;
  const orv::json::Value header{{"stream_id", id_},
                                {"ts_ms", env_->desktop.clock.wallMillis()},
                                {"width_px", 0},
                                {"height_px", 0},
                                {"window", geometry_},
                                {"redacted", false},
                                {"minimized", true},
                                {"codec", "h264"},
                                {"key", false}};
  auto pipe = env_->existingPipe();
  if (auto record = frameRecord(header, {}); record && pipe) pipe->send(std::move(*record), id_);
}

const PixelBuffer* PreviewStream::blackFrame(int width, int height) {
  if (black_ && black_->width() == width && black_->height() == height) return &*black_;
  black_ = blackPixelBuffer(width, height);
  return black_ ? &*black_ : nullptr;
}

void PreviewStream::encodeNow(const PixelBuffer& buffer, bool redacted, const std::string& reason) {
  lastEncodeAt_ = env_->desktop.clock.now();
  const double pts = hostClock();
  orv::json::Value header{{"stream_id", id_},
                          {"ts_ms", env_->desktop.clock.wallMillis()},
                          {"width_px", buffer.width()},
                          {"height_px", buffer.height()},
                          {"window", geometry_},
                          {"redacted", redacted},
                          {"minimized", false},
                          {"codec", "h264"}};
  if (redacted && !reason.empty()) header["redact_reason"] = reason;
  encoder_->encode(buffer, pts, header);
  // The encoder is done with the picture; a stream that shows again needs no black one
  // until it blacks out again.
  if (!redacted) black_.reset();
}

void PreviewStream::send(Bytes bytes, bool key, const orv::json::Value& header) {
  orv::json::Value withKey = header;
  withKey["key"] = key;
  if (fenced()) {
    encoder_->requestKeyframe();
    return;
  }
  auto record = frameRecord(withKey, bytes);
  if (!record) return;
  auto pipe = env_->existingPipe();
  if (!pipe || !pipe->send(std::move(*record), id_)) encoder_->requestKeyframe();
}

void PreviewStream::repeatLast(bool force) {
  if (ended_ || !accepted_) return;
  if (!force && lastEncodeAt_ &&
      env_->desktop.clock.now() - *lastEncodeAt_ < kPreviewRepeatSeconds)
    return;
  if (fenced()) return;
  if (!capturing_ && !(tickLocked_ || sessionScreenLocked(env_->desktop.system))) return;

  const bool browserWindow = browser_ && !display_;
  const PreviewVerdict v = judge();
  const double now = hostClock();
  const PreviewVerdict observed = gate_.observe(v, browserWindow, now, true);
  if (v.kind == Kind::minimized) {
    setState(v, "");
    return;
  }
  if (v.kind == Kind::ended) {
    finish(v.reason, true);
    return;
  }
  const bool black = observed.kind != Kind::live;

  if (display_) {
    const PreviewSize before = size_;
    refreshGeometry();
    if (size_ != before && capturing_ && stream_) stream_->updateConfiguration(configuration(), {});
  }
  std::string reason = v.kind == Kind::redacted ? (judgedLocked_ ? "screen_locked" : "page_policy")
                       : black                  ? "starting"
                                                : "unavailable";
  std::optional<PixelBuffer> out;
  if (!black) out = freshStill(reason);
  const PixelBuffer* picture = out ? &*out : blackFrame(size_.width, size_.height);
  if (!picture) return;
  const bool redacted = !out;
  if (fenced()) return;
  // The state follows what is sent, as on the frame path: a window whose content never
  // changes goes live with its first fresh still.
  setState(redacted ? PreviewVerdict::redacted() : PreviewVerdict::live(), "");
  encoder_->requestKeyframe();
  encodeNow(*picture, redacted, reason);
}

std::optional<PixelBuffer> PreviewStream::freshStill(std::string& reason) {
  const bool browserWindow = browser_ && !display_;
  const PreviewFacts before = watch_->sampleNow();
  const double captured = hostClock();
  std::optional<PixelBuffer> still;
  try {
    still = display_ ? displayRefreshCapture() : refreshCapture();
  } catch (const HelperError&) {
    reason = "unavailable";
    return std::nullopt;
  }
  const double taken = hostClock();
  const PreviewVerdict after = judge();
  const double now2 = hostClock();
  const PreviewVerdict afterObserved = gate_.observe(after, browserWindow, now2, true);
  const AtCapture at = atCapture(after, captured, taken, {before, watch_->sampleNow()});
  if (at.verdict.kind != Kind::live) {
    // What only the samples saw ends the live spell as a verdict of now would.
    if (after.kind == Kind::live) gate_.observe(at.verdict, browserWindow, now2, false);
    reason = at.verdict.kind == Kind::redacted ? (at.locked ? "screen_locked" : "page_policy")
                                               : "unavailable";
    return std::nullopt;
  }
  if (afterObserved.kind != Kind::live || !at.covered || !gate_.liveSince ||
      captured < *gate_.liveSince + kPreviewSettleSeconds || captured > now2 + kPreviewClockSlack) {
    reason = "starting";
    return std::nullopt;
  }
  std::optional<PixelBuffer> out = pixelBuffer(*still, size_.width, size_.height);
  if (out && display_) out = paintedCopy(*out, paintInPixels(at.paint, size_.width, size_.height));
  if (!out) reason = "unavailable";
  return out;
}

PixelBuffer PreviewStream::refreshCapture() {
  orv::desktop::ScreenCapture& capture = env_->desktop.capture;
  const auto owner = stillWindowPlace(env_->desktop.windows, windowId_);
  if (!owner || owner->pid != pid_) {
    refreshFilterCache_.reset();
    throw HelperError::failed("the window is gone or changed owner");
  }
  if (refreshFilterCache_ && refreshFilterCache_->windowId == windowId_ &&
      refreshFilterCache_->pid == pid_ && refreshFilterCache_->bounds == owner->bounds) {
    try {
      return previewCaptureImage(capture, refreshFilterCache_->filter, kPreviewStillTimeout);
    } catch (const HelperError&) {
      refreshFilterCache_.reset();
      throw;
    }
  }
  refreshFilterCache_.reset();
  ContentFilter filter = previewWindowFilter(capture, windowId_, pid_,
                                             scaleFactor(env_->desktop.displays, owner->bounds),
                                             kPreviewStillTimeout);
  PixelBuffer still = previewCaptureImage(capture, filter, kPreviewStillTimeout);
  refreshFilterCache_ = FilterCache{windowId_, pid_, owner->bounds, std::move(filter)};
  return still;
}

PixelBuffer PreviewStream::displayRefreshCapture() {
  const orv::desktop::WindowId windowId = windowId_;
  ContentFilter filter = previewFilterFromContent(
      env_->desktop.capture, true, kPreviewStillTimeout,
      "the display's capture filter took too long",
      [&](const orv::desktop::ShareableContent& content) { return this->filter(content, windowId); });
  return previewCaptureImage(env_->desktop.capture, filter, kPreviewStillTimeout);
}

}  // namespace pilotd
