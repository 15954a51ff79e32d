// What leaves one stream for the Hub: its pictures, encoded and framed as records with
// their header (built here and nowhere else), and the minimized marker. A record that
// the fence holds back, or that the pipe drops, costs a key frame: the next picture
// that leaves is one.
//
// Threading: `encode`, `sendMinimizedMarker`, `setFrameRate` and `stop` run on the
// stream's queue; `requestKeyframe` on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pilotd/preview/h264_encoder.h"
#include "pilotd/preview/preview_env.h"
#include "pilotd/preview/preview_fence.h"

namespace pilotd {

class PreviewSender {
 public:
  PreviewSender(PreviewEnv& env, std::string streamId, const PreviewFence& fence, int fps);
  PreviewSender(const PreviewSender&) = delete;
  PreviewSender& operator=(const PreviewSender&) = delete;

  /// Encodes and sends `picture` of the stream's `window` geometry: black with `reason`
  /// as its "redact_reason" when `redacted`, else as shown.
  void encode(const orv::image::PixelBuffer& picture, const orv::json::Value& window, bool redacted,
              std::string_view reason);
  /// The record with no picture that says the window is minimized; never fenced.
  void sendMinimizedMarker(const orv::json::Value& window);
  /// Nothing was encoded for `idle`, or nothing ever.
  [[nodiscard]] bool idleFor(orv::desktop::Clock::Duration idle) const;

  void requestKeyframe() { encoder_.requestKeyframe(); }
  void setFrameRate(int fps) { encoder_.setFrameRate(fps); }
  /// Drops the encoder's session and the stream's place in the pipe, for a stream that
  /// ends.
  void stop();

 private:
  /// What a record's header says of its picture.
  struct Picture {
    int width = 0;
    int height = 0;
    bool redacted = false;
    std::string_view reason;
    bool minimized = false;
  };
  [[nodiscard]] orv::json::Value header(const orv::json::Value& window,
                                        const Picture& picture) const;
  void send(Bytes bytes, bool key, const orv::json::Value& header);

  PreviewEnv& env_;
  const std::string id_;
  const PreviewFence& fence_;
  H264Encoder encoder_;
  std::optional<orv::desktop::Clock::TimePoint> lastEncodeAt_;  // none: the distant past
};

}  // namespace pilotd
