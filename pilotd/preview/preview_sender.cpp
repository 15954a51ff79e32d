// A stream's records: headers, encoding, the fence and the pipe.
#include "pilotd/preview/preview_sender.h"

#include "pilotd/preview/preview_timing.h"

namespace pilotd {

using orv::json::Value;

// The callback holds a bare `this`, which is why the class can be neither copied nor assigned.
// Each access unit comes back through it to `send`, where the fence is asked and the record is
// built.
PreviewSender::PreviewSender(PreviewEnv& env, std::string streamId, const PreviewFence& fence,
                             int fps)
    : env_(env),
      id_(std::move(streamId)),
      fence_(fence),
      // The encoder hands its access units back inside encode, while this sender lives.
      encoder_(env.backend, fps, [this](Bytes bytes, bool key, const Value& header) {
        send(std::move(bytes), key, header);
      }) {}

Value PreviewSender::header(const Value& window, const Picture& picture) const {
  Value out{{"stream_id", id_},
            {"ts_ms", env_.desktop.clock.wallMillis()},
            {"width_px", picture.width},
            {"height_px", picture.height},
            {"window", window},
            {"redacted", picture.redacted},
            {"minimized", picture.minimized},
            {"codec", "h264"}};
  // A reason given for a picture that is not redacted is dropped here, so "redact_reason" never
  // appears beside a false "redacted".
  if (picture.redacted && !picture.reason.empty()) out["redact_reason"] = picture.reason;
  return out;
}

void PreviewSender::encode(const orv::image::PixelBuffer& picture, const Value& window,
                           bool redacted, std::string_view reason) {
  // Noted before the encoder runs and whatever becomes of the record, so `idleFor` measures the
  // time since the last attempt to encode, not since the last delivery.
  lastEncodeAt_ = env_.desktop.clock.now();
  const double pts = hostNow(env_.desktop.clock);
  encoder_.encode(picture, pts,
                  header(window, {.width = picture.width(),
                                  .height = picture.height(),
                                  .redacted = redacted,
                                  .reason = reason}));
}

// The marker skips the encoder and `send`, so it has to set "key" itself; its width and height
// stay 0. Losing one asks for no key frame, since no later picture is decoded from it.
void PreviewSender::sendMinimizedMarker(const Value& window) {
  Value marker = header(window, {.minimized = true});
  marker["key"] = false;
  FramePipe* pipe = env_.existingPipe();
  if (auto record = frameRecord(marker, {}); record && pipe) pipe->send(std::move(*record), id_);
}

bool PreviewSender::idleFor(orv::desktop::Clock::Duration idle) const {
  return !lastEncodeAt_ || env_.desktop.clock.now() - *lastEncodeAt_ >= idle;
}

void PreviewSender::send(Bytes bytes, bool key, const Value& header) {
  // The fence is asked after encoding, so it also stops a picture that was already in the encoder
  // when the fence went up. Later delta frames would refer to the one dropped here, hence the key
  // frame.
  if (fence_.holds()) {
    encoder_.requestKeyframe();
    return;
  }
  // Whether a unit is a key frame is known only once it is encoded, so the flag goes into a copy
  // of the header.
  Value withKey = header;
  withKey["key"] = key;
  auto record = frameRecord(withKey, bytes);
  if (!record) return;
  FramePipe* pipe = env_.existingPipe();
  // No pipe at all counts the same as a pipe that drops the record: the receiver misses a picture
  // either way.
  if (!pipe || !pipe->send(std::move(*record), id_)) encoder_.requestKeyframe();
}

void PreviewSender::stop() {
  encoder_.invalidate();
  if (FramePipe* pipe = env_.existingPipe()) pipe->forget(id_);
}

}  // namespace pilotd
