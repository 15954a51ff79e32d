// Screen capture, shaped like ScreenCaptureKit: the shareable content (displays and
// windows with their owning apps), content filters (a display with some windows left
// out, or one window on its own, independent of the desktop), one-shot still images and
// streams of samples.
//
// Completions run on a thread of the capture facility, never on the caller's; each is
// called at most once, and a capture that stalls may never call it at all, so a caller
// that waits must wait with a time limit and keep whatever the completion touches alive
// by shared ownership.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/dispatch/executor.h"
#include "base/json/json.h"
#include "platform/desktop/displays.h"
#include "platform/desktop/geometry.h"
#include "platform/desktop/window_list.h"
#include "platform/image/pixel_buffer.h"

namespace orv::desktop {

/// An SCDisplay: its id and frame in global display points.
struct ShareableDisplay {
  DisplayId displayID = 0;
  Rect frame;
};

/// An SCWindow: its owning application's pid (none for a window without one), its frame
/// and whether it is on screen.
struct ShareableWindow {
  WindowId windowID = 0;
  std::optional<pid_t> owningPid;
  Rect frame;
  bool onScreen = false;
};

struct ShareableContent {
  std::vector<ShareableDisplay> displays;
  std::vector<ShareableWindow> windows;
};

/// An SCContentFilter: a display without some windows, or one desktop-independent
/// window. `contentRect` (points) and `pointPixelScale` are what the filter reports.
struct ContentFilter {
  enum class Kind { display, window };
  Kind kind = Kind::display;
  DisplayId display = 0;
  std::vector<WindowId> excludedWindows;
  WindowId window = 0;
  Rect contentRect;
  double pointPixelScale = 1;
  friend bool operator==(const ContentFilter&, const ContentFilter&) = default;
};

/// SCContentFilter initWithDisplay:excludingWindows:.
inline ContentFilter displayFilter(const ShareableDisplay& display,
                                   std::vector<WindowId> excluding, double pointPixelScale) {
  return {ContentFilter::Kind::display, display.displayID, std::move(excluding), 0, display.frame,
          pointPixelScale};
}

/// SCContentFilter initWithDesktopIndependentWindow:.
inline ContentFilter desktopIndependentWindowFilter(const ShareableWindow& window,
                                                    double pointPixelScale) {
  return {ContentFilter::Kind::window, 0, {}, window.windowID,
          Rect{{0, 0}, window.frame.size}, pointPixelScale};
}

/// An SCStreamConfiguration.
struct StreamConfiguration {
  int width = 0;   ///< pixels; 0 with height 0: the content's own size
  int height = 0;  ///< pixels
  int fps = 30;    ///< minimumFrameInterval as frames per second
  int queueDepth = 3;
  bool showsCursor = false;
  bool ignoreShadowsSingleWindow = false;
  bool bestResolution = false;  ///< SCCaptureResolutionBest
};

/// SCFrameStatus raw values.
enum class FrameStatus : std::int64_t {
  complete = 0,
  idle = 1,
  blank = 2,
  suspended = 3,
  started = 4,
  stopped = 5,
};

/// One sample a stream delivers: a picture (none for idle samples), the SCFrameStatus
/// attachment as the system gives it (any JSON value) and the presentation time in
/// host-clock seconds (none when invalid).
struct CaptureSample {
  std::shared_ptr<const image::PixelBuffer> image;
  json::Value status;
  std::optional<double> presentationTime;
};

class CaptureStream;

/// SCStreamOutput and SCStreamDelegate in one.
class CaptureStreamDelegate {
 public:
  virtual ~CaptureStreamDelegate() = default;
  virtual void didOutputSample(CaptureStream& stream, const CaptureSample& sample) = 0;
  virtual void didStopWithError(CaptureStream& stream, const std::string& error) = 0;
};

/// An SCStream. Completions get the error's localized description, or none.
class CaptureStream {
 public:
  using CaptureCompletion = std::function<void(std::optional<std::string> error)>;
  virtual ~CaptureStream() = default;
  virtual void startCapture(CaptureCompletion done) = 0;
  virtual void stopCapture(CaptureCompletion done) = 0;
  virtual void updateConfiguration(const StreamConfiguration& configuration,
                                   CaptureCompletion done) = 0;
  virtual void updateContentFilter(const ContentFilter& filter, CaptureCompletion done) = 0;
};

class ScreenCapture {
 public:
  /// The content, or none with the error's localized description ("" on success).
  using ContentCompletion =
      std::function<void(std::optional<ShareableContent> content, std::string error)>;
  /// The image, or none: with the error's localized description, or "" when the capture
  /// ended without either.
  using ImageCompletion =
      std::function<void(std::optional<image::PixelBuffer> image, std::string error)>;

  virtual ~ScreenCapture() = default;
  /// SCShareableContent getShareableContentExcludingDesktopWindows:onScreenWindowsOnly:.
  virtual void shareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                                ContentCompletion done) = 0;
  /// SCScreenshotManager captureImageWithFilter:configuration:: a BGRA image of the
  /// configured size.
  virtual void captureImage(const ContentFilter& filter, const StreamConfiguration& configuration,
                            ImageCompletion done) = 0;
  /// An SCStream over the filter whose samples the delegate gets on `sampleQueue`.
  virtual std::shared_ptr<CaptureStream> makeStream(
      const ContentFilter& filter, const StreamConfiguration& configuration,
      std::weak_ptr<CaptureStreamDelegate> delegate,
      std::shared_ptr<dispatch::Executor> sampleQueue) = 0;
};

}  // namespace orv::desktop
