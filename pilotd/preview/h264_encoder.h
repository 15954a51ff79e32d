// The H.264 encoder of one preview stream: a thin owner of a compression session tuned
// for live video (real time, constrained baseline, no reordering, a key frame at least
// every kPreviewKeyIntervalSeconds, a bit rate that grows with the pixel rate). The
// stream hands it BGRA pictures with the frame-record header of each; it hands back
// every access unit in Annex-B form, a key-frame flag and that header through onFrame.
// A key frame's bytes begin with the sequence and picture parameter sets.
//
// A session is made on the first picture and again whenever the picture size changes;
// a new frame rate drops it. Every new session starts with a key frame. Failures are
// logged and never reach the agent: a picture that cannot be encoded is skipped (and
// the next one is a key frame), a sample that cannot be read is dropped.
//
// Threading: encode, setFrameRate and invalidate come from one thread at a time (the
// stream's queue). onFrame runs on that thread, inside encode. requestKeyframe may come
// from any thread, onFrame included.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/dispatch/mutex.h"
#include "base/json/json.h"
#include "pilotd/preview/frame_record.h"
#include "platform/h264/compression_session.h"
#include "platform/image/pixel_buffer.h"

namespace pilotd {

/// The average bit rate for pictures of width x height at fps frames per second:
/// 500,000 below 5,000,000 pixels per second, a tenth of the pixel rate up to
/// 40,000,000, then 4,000,000. Computed in 64 bits.
std::int64_t previewBitRate(std::int64_t width, std::int64_t height, std::int64_t fps);

/// A format description's parameter sets, each behind 00 00 00 01, with the NAL length
/// size it declares.
struct ParameterSets {
  Bytes annexB;
  int lengthSize = 4;
};
/// nullopt when a parameter set is empty.
std::optional<ParameterSets> h264ParameterSets(const orv::h264::FormatDescription& format);

class H264Encoder {
 public:
  /// Receives one access unit: its Annex-B bytes, whether it is a key frame, the header
  /// handed to encode with it.
  using OnFrame = std::function<void(Bytes bytes, bool key, const orv::json::Value& header)>;

  /// No session yet; the first picture is a key frame.
  H264Encoder(std::shared_ptr<orv::h264::CompressionBackend> backend, int fps, OnFrame onFrame);
  ~H264Encoder() = default;
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  /// Encodes one picture taken at `pts` (steady-clock seconds); its access unit, if
  /// any, reaches onFrame before this returns.
  void encode(const orv::image::PixelBuffer& picture, double pts, const orv::json::Value& header);
  /// The next picture is a key frame. Any thread.
  void requestKeyframe();
  /// A new rate drops the session (the next picture makes one, with a key frame); the
  /// current rate changes nothing.
  void setFrameRate(int fps);
  /// Drops the session.
  void invalidate();

  [[nodiscard]] int fps() const { return fps_; }

 private:
  /// A session for width x height with the preview's settings, or nullptr (logged).
  std::unique_ptr<orv::h264::CompressionSession> makeSession(int width, int height);
  /// Turns one sample into onFrame's bytes; drops what it cannot read.
  void deliver(const orv::h264::EncodedSample& sample, const orv::json::Value& header);

  const std::shared_ptr<orv::h264::CompressionBackend> backend_;
  const OnFrame onFrame_;
  std::unique_ptr<orv::h264::CompressionSession> session_;
  int width_ = 0;
  int height_ = 0;
  int fps_;
  orv::Mutex keyMu_;
  bool forceKey_ GUARDED_BY(keyMu_) = true;
};

}  // namespace pilotd
