// One live preview of an app window or of the main display.
//
// The ops create a stream, register it, start its capture and its timer, and later stop
// it; everything else happens inside: pictures from the capture are judged, passed,
// painted or blacked out, encoded and sent as frame records (the frame path,
// preview_frame_path.cpp); a 0.25 s timer sends a fresh still after a second without
// pictures and, once a second, watches the lock, the window and the capture (`tick`,
// restarting a capture that stopped); state changes leave as preview_state events.
//
// A watch (preview_watch.h) samples off the queue what forbids a picture, so pictures are
// judged by when they were captured, however long the queue was held
// (preview_capture_time.cpp).
//
// Threading: the serial queue `q` runs the capture's pictures, the timer, retarget,
// configure, the adoption of a started capture and `finish`; fields without a lock are
// touched only there (and by the creator before the timer starts). `startLock`,
// `userControlLock`, `cfgLock` and `watchWindowLock` guard what other threads touch; no
// two locks are held at once. The capture, the timer, the watch and the encoder hold the
// stream weakly; the registry holds it until it finishes.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/dispatch/serial_queue.h"
#include "base/dispatch/timer.h"
#include "base/json/json.h"
#include "pilotd/core/op_context.h"
#include "pilotd/preview/h264_encoder.h"
#include "pilotd/preview/preview_env.h"
#include "pilotd/preview/preview_fence.h"
#include "pilotd/preview/preview_gate.h"
#include "pilotd/preview/preview_size.h"
#include "pilotd/preview/preview_verdict.h"
#include "pilotd/preview/preview_watch.h"
#include "platform/desktop/desktop.h"
#include "platform/image/pixel_buffer_pool.h"

namespace pilotd {

class DisplayBlackout;
class PreviewRegistry;

/// The label of a stream's queue: "orv.desktop.helper.preview." + id.
std::string previewQueueLabel(const std::string& id);

class PreviewStream final : public orv::desktop::CaptureStreamDelegate,
                            public std::enable_shared_from_this<PreviewStream> {
 public:
  /// Completion of a capture start: the running capture, or a failure text.
  using StartCompletion =
      std::function<void(std::shared_ptr<orv::desktop::CaptureStream>, std::optional<std::string>)>;
  /// Starts a capture for a stream; the default is `startSCK`.
  using Starter = std::function<void(PreviewStream&, StartCompletion)>;

  struct Target {
    std::string id;
    bool display = false;
    std::optional<orv::desktop::RunningApp> app;
    orv::desktop::AXElementRef window;
    orv::desktop::WindowId windowId = 0;
  };

  /// A stream that is not capturing and has no timer, its geometry computed.
  static std::shared_ptr<PreviewStream> create(std::shared_ptr<PreviewEnv> env,
                                               std::shared_ptr<PreviewRegistry> registry,
                                               Target target, OpContext ctx, int fps,
                                               int maxLongEdge);
  ~PreviewStream() override;
  PreviewStream(const PreviewStream&) = delete;
  PreviewStream& operator=(const PreviewStream&) = delete;

  // --- What the ops use (any thread unless said).
  [[nodiscard]] const std::string& id() const { return id_; }
  [[nodiscard]] bool display() const { return display_; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] const std::optional<orv::desktop::ProcessInstance>& instance() const {
    return instance_;
  }
  [[nodiscard]] const std::string& bundleId() const { return bundleId_; }
  [[nodiscard]] const OpContext& ctx() const { return ctx_; }
  [[nodiscard]] const std::shared_ptr<orv::dispatch::SerialQueue>& q() const { return q_; }
  /// The stream's geometry; read by the creator before the timer starts, else on `q`.
  [[nodiscard]] orv::json::Value geometryJSON() const { return geometry_; }
  void refreshGeometry();
  /// Starts a capture of the current target; with `wait`, waits up to `timeout` and
  /// answers nothing on success or the failure text; without, answers nothing.
  std::optional<std::string> startCapture(bool wait, orv::dispatch::Duration timeout);
  /// Replaces the ScreenCaptureKit start (the self-test's races).
  void setStarter(Starter starter) { starter_ = std::move(starter); }
  /// The clamped values in force and the predicted size; none once the stream ended.
  struct Configured {
    int fps = 0;
    int edge = 0;
    int width = 0;
    int height = 0;
  };
  std::optional<Configured> requestConfigure(const orv::json::Value* fps,
                                             const orv::json::Value* maxLongEdge);
  void requestKeyframe();
  void setUserControl(bool on);
  void startTimer();

  // --- On `q`.
  void retarget(orv::desktop::AXElementRef window, orv::desktop::WindowId windowId, bool minimized);
  PreviewSize configure(int fps, int maxLongEdge);
  void finish(const std::string& reason, bool notify);
  void accept() { accepted_ = true; }
  [[nodiscard]] bool isCapturing() const { return capturing_; }
  [[nodiscard]] bool isEnded() const { return ended_; }
  [[nodiscard]] const std::string& state() const { return state_; }
  [[nodiscard]] PreviewSize size() const { return size_; }

  // --- The capture's callbacks.
  void didOutputSample(orv::desktop::CaptureStream& capture,
                       const orv::desktop::CaptureSample& sample) override;
  void didStopWithError(orv::desktop::CaptureStream& capture,
                        const std::string& description) override;

  /// The ScreenCaptureKit start of a stream.
  static void startSCK(PreviewStream& stream, StartCompletion completion);
  /// The content filter of the stream's target in `content`; throws HelperError.
  orv::desktop::ContentFilter filter(const orv::desktop::ShareableContent& content,
                                     orv::desktop::WindowId windowId) const;
  /// The content filter of the stream's target in `content`, or why it has none.
  std::variant<orv::desktop::ContentFilter, std::string> targetFilter(
      const orv::desktop::ShareableContent& content, orv::desktop::WindowId windowId) const;
  [[nodiscard]] orv::desktop::StreamConfiguration configuration() const;

 private:
  PreviewStream(std::shared_ptr<PreviewEnv> env, std::shared_ptr<PreviewRegistry> registry,
                Target target, OpContext ctx, int fps, int maxLongEdge);

  // Lifecycle (preview_stream.cpp).
  void adopt(std::uint64_t generation, std::shared_ptr<orv::desktop::CaptureStream> capture);
  void timerFired();
  void tick();
  void refreshFilter();
  void stopCurrentCapture();
  [[nodiscard]] bool fenced() const;
  [[nodiscard]] double hostClock() const;

  // Judging by capture time (preview_capture_time.cpp).
  /// A verdict of now, folded with what the watch saw around a capture.
  struct AtCapture {
    /// Redacted when a sample around the capture forbids the picture, else `now`'s.
    PreviewVerdict verdict;
    /// The redaction is the screen lock's.
    bool locked = false;
    /// The samples around the capture are close enough to show the picture.
    bool covered = false;
    /// Display previews: the windows to black out, in global display points.
    std::vector<orv::desktop::Rect> paint;
  };
  AtCapture atCapture(const PreviewVerdict& now, std::optional<double> from,
                      std::optional<double> to, const std::vector<PreviewFacts>& own) const;
  /// What the watch samples; safe on any thread.
  PreviewFacts sampleFacts();
  /// The previewed browser window's page fails the stream's URL policy; any thread.
  bool pageRefusedNow() const;
  /// Makes `window` the previewed window's element, for the queue and the watch.
  void adoptWindow(orv::desktop::AXElementRef window);
  /// The pixel rectangles of a width x height display picture to black out.
  std::vector<orv::desktop::Rect> paintInPixels(const std::vector<orv::desktop::Rect>& paint,
                                                int width, int height) const;

  // The frame path (preview_frame_path.cpp).
  PreviewVerdict judge();
  void setState(const PreviewVerdict& verdict, const std::string& reason);
  const orv::image::PixelBuffer* blackFrame(int width, int height);
  void encodeNow(const orv::image::PixelBuffer& buffer, bool redacted, const std::string& reason);
  void repeatLast(bool force);
  /// A fresh still at the stream's size when the verdicts and samples around it let it
  /// show; none otherwise, with `reason` saying why.
  std::optional<orv::image::PixelBuffer> freshStill(std::string& reason);
  orv::image::PixelBuffer refreshCapture();
  orv::image::PixelBuffer displayRefreshCapture();
  void send(Bytes bytes, bool key, const orv::json::Value& header);
  /// A black picture of the current size with its reason, unless fenced (repeatLast's end).
  void sendBlackStill(const std::string& reason);

  const std::shared_ptr<PreviewEnv> env_;
  const std::shared_ptr<PreviewRegistry> registry_;

  const std::string id_;
  const bool display_;
  const pid_t pid_;
  /// The previewed app's process instance; a process that reuses its pid is not it.
  const std::optional<orv::desktop::ProcessInstance> instance_;
  const std::string bundleId_;
  const OpContext ctx_;
  const std::shared_ptr<orv::dispatch::SerialQueue> q_;

  orv::desktop::WindowId windowId_;
  orv::desktop::AXElementRef axWindow_;
  mutable std::mutex watchWindowLock_;
  orv::desktop::AXElementRef watchWindow_;  // under watchWindowLock_: axWindow_ for the watch
  std::shared_ptr<PreviewWatch> watch_;
  std::unique_ptr<DisplayBlackout> blackout_;  // display previews only
  bool browser_ = false;
  int fps_;
  int maxLongEdge_;
  std::unique_ptr<H264Encoder> encoder_;
  std::shared_ptr<orv::desktop::CaptureStream> stream_;
  bool capturing_ = false;
  std::optional<orv::desktop::Clock::TimePoint> lastStart_;  // none: the distant past

  mutable std::mutex startLock_;
  std::uint64_t startGen_ = 0;  // under startLock_
  bool starting_ = false;       // under startLock_

  orv::dispatch::Timer timer_;
  std::uint64_t timerFires_ = 0;

  struct FilterCache {
    orv::desktop::WindowId windowId = 0;
    pid_t pid = 0;
    orv::desktop::Rect bounds;
    orv::desktop::ContentFilter filter;
  };
  std::optional<FilterCache> refreshFilterCache_;

  mutable std::mutex userControlLock_;
  bool userControlOn_ = false;  // under userControlLock_

  std::string state_;
  bool ended_ = false;
  bool paused_ = false;
  orv::json::Value geometry_ = orv::json::Value::object();
  PreviewSize size_{2, 2};
  std::optional<orv::image::PixelBuffer> black_;
  orv::image::PixelBufferPool paintedPictures_{1};  // display previews' painted copies
  PreviewGate gate_;
  bool judgedLocked_ = false;
  bool tickLocked_ = false;
  std::optional<double> lastLockedAt_;
  bool accepted_ = false;
  std::optional<orv::desktop::Clock::TimePoint> lastEncodeAt_;  // none: the distant past
  Starter starter_;

  mutable std::mutex cfgLock_;
  int cfgFps_;                                 // under cfgLock_
  int cfgEdge_;                                // under cfgLock_
  std::array<double, 3> cfgContent_{0, 0, 2};  // under cfgLock_: width, height, scale
  bool cfgEnded_ = false;                      // under cfgLock_
};

}  // namespace pilotd
