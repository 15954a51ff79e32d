// One live preview of an app window or of the main display.
//
// The ops create a stream, register it, start its capture and its timer, and later stop
// it; everything else happens inside. The stream owns its capture's life
// (preview_capture.cpp); its frame path (preview_frame_path.cpp) judges each picture,
// now and by the watch's samples around its capture (preview_capture_time.cpp, so a
// picture is judged by when it was captured however long the queue was held), plans it
// by the pure rules of preview_verdict.h and the settle gate, and hands it to its
// `PreviewPainter` and `PreviewSender`. A 0.25 s timer sends a fresh still after a second
// without pictures and, every fourth firing, ticks: watches the lock, the window and the
// capture, restarting a capture that stopped. State changes leave as preview_state events.
//
// Threading: the serial queue `q` runs the capture's pictures, the timer, retarget,
// configure, the adoption of a started capture and `finish`; fields without a lock are
// touched only there (and by the creator before the timer starts), which the queue's
// entry points check. No two locks are held at once. The capture, the timer and the
// watch hold the stream weakly; the registry holds it until it finishes.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/dispatch/mutex.h"
#include "base/dispatch/one_shot.h"
#include "base/dispatch/serial_queue.h"
#include "base/dispatch/timer.h"
#include "base/json/json.h"
#include "pilotd/core/op_context.h"
#include "pilotd/preview/preview_env.h"
#include "pilotd/preview/preview_fence.h"
#include "pilotd/preview/preview_gate.h"
#include "pilotd/preview/preview_pictures.h"
#include "pilotd/preview/preview_sender.h"
#include "pilotd/preview/preview_size.h"
#include "pilotd/preview/preview_verdict.h"
#include "pilotd/preview/preview_watch.h"
#include "platform/desktop/desktop.h"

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
  [[nodiscard]] const OpContext& ctx() const { return ctx_; }
  [[nodiscard]] const std::shared_ptr<orv::dispatch::SerialQueue>& q() const { return q_; }
  /// The stream's geometry; read by the creator before the timer starts, else on `q`.
  [[nodiscard]] orv::json::Value geometryJSON() const { return geometry_; }
  void refreshGeometry();
  /// Starts a capture of the current target, without waiting for it.
  void startCapture();
  /// Starts a capture and waits up to `timeout`: nothing once it started, else the
  /// failure text.
  std::optional<std::string> startCaptureWaiting(orv::dispatch::Duration timeout);
  /// Replaces the ScreenCaptureKit start (the self-test's races).
  void setStarter(Starter starter) { starter_ = std::move(starter); }
  /// The clamped values in force and the predicted size; none once the stream ended.
  struct Configured {
    int fps = 0;
    int edge = 0;
    int width = 0;
    int height = 0;
  };
  std::optional<Configured> requestConfigure(std::optional<double> fps,
                                             std::optional<double> maxLongEdge) EXCLUDES(cfgLock_);
  void requestKeyframe();
  void setUserControl(bool on);

  // --- On `q`.
  void startTimer();
  void retarget(orv::desktop::AXElementRef window, orv::desktop::WindowId windowId, bool minimized);
  PreviewSize configure(int fps, int maxLongEdge);
  /// Whether a stream that ends says so in a preview_state event.
  enum class EndEvent { sent, silent };
  void finish(const std::string& reason, EndEvent event);
  void accept() {
    assertOnQueue();
    accepted_ = true;
  }
  [[nodiscard]] bool isCapturing() const {
    assertOnQueue();
    return stream_ != nullptr;
  }
  [[nodiscard]] bool isEnded() const {
    assertOnQueue();
    return ended_;
  }

  // --- The capture's callbacks.
  void didOutputSample(orv::desktop::CaptureStream& capture,
                       const orv::desktop::CaptureSample& sample) override;
  void didStopWithError(orv::desktop::CaptureStream& capture,
                        const std::string& description) override;

  /// The ScreenCaptureKit start of a stream.
  static void startSCK(PreviewStream& stream, StartCompletion completion);

 private:
  PreviewStream(std::shared_ptr<PreviewEnv> env, std::shared_ptr<PreviewRegistry> registry,
                Target target, OpContext ctx, int fps, int maxLongEdge);

  // Lifecycle (preview_stream.cpp).
  /// Ends the process when called off `q`: what only the queue touches stays there.
  void assertOnQueue() const;
  void timerFired();
  void tick();
  /// `refreshGeometry`, reconfiguring a running capture whose picture size changed.
  void refreshGeometryAndCapture();
  [[nodiscard]] double hostClock() const;

  // The capture (preview_capture.cpp).
  [[nodiscard]] orv::desktop::StreamConfiguration configuration() const;
  /// Starts a capture; the one-shot gets how the start ended: a failure's text, or
  /// none once it started.
  std::shared_ptr<orv::dispatch::OneShot<std::optional<std::string>>> beginCapture()
      EXCLUDES(startLock_);
  void adopt(std::uint64_t generation, std::shared_ptr<orv::desktop::CaptureStream> capture)
      EXCLUDES(startLock_);
  /// The content filter of the stream's target in `content`, or why it has none.
  std::variant<orv::desktop::ContentFilter, std::string> targetFilter(
      const orv::desktop::ShareableContent& content, orv::desktop::WindowId windowId) const;
  /// The target's filter in a fresh snapshot of shareable content; throws HelperError.
  orv::desktop::ContentFilter freshFilter();
  /// Gives the running display capture a filter that excludes the windows of now.
  void refreshFilter();
  void stopCurrentCapture();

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
  bool pageRefusedNow() const EXCLUDES(watchWindowLock_);
  /// Makes `window` the previewed window's element, for the queue and the watch.
  void adoptWindow(orv::desktop::AXElementRef window) EXCLUDES(watchWindowLock_);

  // The frame path (preview_frame_path.cpp).
  PreviewVerdict judge();
  void setState(const PreviewVerdict& verdict, const std::string& reason);
  void encodeNow(const orv::image::PixelBuffer& buffer, bool redacted, std::string_view reason);
  /// Whether a fresh still goes however recently a picture was encoded.
  enum class Repeat { whenDue, now };
  void repeatLast(Repeat when);
  /// A fresh still at the stream's size when the verdicts and samples around it let it
  /// show; none otherwise, with `reason` saying why.
  std::optional<orv::image::PixelBuffer> freshStill(std::string_view& reason);
  orv::image::PixelBuffer refreshCapture();

  const std::shared_ptr<PreviewEnv> env_;
  const std::shared_ptr<PreviewRegistry> registry_;

  const std::string id_;
  const bool display_;
  const pid_t pid_;
  /// The previewed app's process instance; a process that reuses its pid is not it.
  const std::optional<orv::desktop::ProcessInstance> instance_;
  /// A window of an app that shows web pages: browser rules apply (never to a display).
  const bool browser_;
  const OpContext ctx_;
  const std::shared_ptr<orv::dispatch::SerialQueue> q_;
  PreviewFence fence_;
  PreviewSender sender_;

  // On `q`.
  orv::desktop::WindowId windowId_;
  orv::desktop::AXElementRef axWindow_;
  std::shared_ptr<PreviewWatch> watch_;
  const std::unique_ptr<DisplayBlackout> blackout_;  // display previews only
  PreviewPainter painter_;
  int fps_;
  int maxLongEdge_;
  std::shared_ptr<orv::desktop::CaptureStream> stream_;      // the running capture
  std::optional<orv::desktop::Clock::TimePoint> lastStart_;  // none: the distant past
  orv::dispatch::Timer timer_;
  std::uint64_t timerFires_ = 0;
  /// The filter of the last fresh still of a window, for the next while it stays put.
  struct FilterCache {
    orv::desktop::WindowId windowId = 0;
    orv::desktop::Rect bounds;
    orv::desktop::ContentFilter filter;
  };
  std::optional<FilterCache> refreshFilterCache_;
  std::string state_;
  bool ended_ = false;
  bool paused_ = false;
  orv::json::Value geometry_ = orv::json::Value::object();
  PreviewSize size_{2, 2};
  PreviewGate gate_;
  bool judgedLocked_ = false;
  bool tickLocked_ = false;
  std::optional<double> lastLockedAt_;
  bool accepted_ = false;
  Starter starter_;

  /// The previewed window's element for the watch: `axWindow_`, read off the queue.
  mutable orv::Mutex watchWindowLock_;
  orv::desktop::AXElementRef watchWindow_ GUARDED_BY(watchWindowLock_);

  mutable orv::Mutex startLock_;
  std::uint64_t startGen_ GUARDED_BY(startLock_) = 0;
  bool starting_ GUARDED_BY(startLock_) = false;

  /// What preview_configure reads and sets off the queue.
  mutable orv::Mutex cfgLock_;
  int cfgFps_ GUARDED_BY(cfgLock_);
  int cfgEdge_ GUARDED_BY(cfgLock_);
  std::array<double, 3> cfgContent_ GUARDED_BY(cfgLock_) = {0, 0, 2};  // width, height, scale
  bool cfgEnded_ GUARDED_BY(cfgLock_) = false;
};

}  // namespace pilotd
