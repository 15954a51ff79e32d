// Main-display capture behind a watchdog.
#include "pilotd/capture/main_display_capture.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "pilotd/capture/capture_handover.h"
#include "pilotd/core/helper_error.h"
#include "pilotd/core/helper_pid.h"
#include "pilotd/core/log.h"
#include "pilotd/core/status_info.h"

namespace pilotd {

using orv::desktop::ScreenCapture;
using orv::image::PixelBuffer;

namespace {

// Takes one picture through two chained asynchronous calls, first the shareable content and then
// the image, while the calling thread waits on a one-shot handover with a time limit. Each
// callback either starts the next step or ends the handover with a value, a refusal or an error
// text. The caller then turns that outcome into a return value or an exception, and asks for a
// restart if the time ran out. A small step timer, shared with the callbacks, logs how far a
// capture got.
class Trace {
 public:
  Trace() : on_(traceOn()), start_(std::chrono::steady_clock::now()) {}
  void log(const char* step) const {
    if (!on_) return;
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start_;
    char line[64];
    std::snprintf(line, sizeof line, "capture: %s +%.2fs", step, since.count());
    logErr(line);
  }

 private:
  static bool traceOn() {
    const char* value = std::getenv("ORV_HELPER_TRACE");
    return value != nullptr && std::string(value) == "1";
  }
  bool on_;
  std::chrono::steady_clock::time_point start_;
};

// A missing or non-integer key becomes 0 instead of an error.
std::int64_t geometryInt(const orv::json::Value& geometry, const char* key) {
  return orv::json::getInt(geometry, key).value_or(0);
}

}  // namespace

PixelBuffer captureMainDisplay(orv::desktop::Desktop desktop, RestartLatch& restart,
                               std::chrono::milliseconds timeout) {
  const auto handover = CaptureHandover<PixelBuffer>::make();
  const orv::json::Value geometry = mainDisplayGeometry(desktop);
  const auto trace = std::make_shared<const Trace>();
  const orv::desktop::DisplayId mainId = desktop.displays.mainDisplayId();
  orv::desktop::StreamConfiguration config;
  config.width = static_cast<int>(geometryInt(geometry, "width_pixels"));
  config.height = static_cast<int>(geometryInt(geometry, "height_pixels"));
  config.showsCursor = true;
  config.bestResolution = true;
  const double scale = orv::json::getNumber(geometry, "scale_factor").value_or(1);

  ScreenCapture& capture = desktop.capture;
  trace->log("task started");
  // The lambda holds its own shares of the handover and the trace and copies of the plain values,
  // because it may run after the wait below has timed out and this function's locals are gone.
  capture.shareableContent(false, true, [handover, trace, mainId, config, scale, &capture](
                                            std::optional<orv::desktop::ShareableContent> content,
                                            std::string error) {
    if (!content) {
      handover->failWith(std::move(error));
      return;
    }
    trace->log("content");
    // Only the main display: another display's browser windows were never judged.
    const orv::desktop::ShareableDisplay* display = nullptr;
    for (const auto& each : content->displays) {
      if (each.displayID == mainId) {
        display = &each;
        break;
      }
    }
    if (display == nullptr) {
      // Uses fail, not failWith: a finished refusal reaches the caller word for word, while a text
      // given to failWith gets the "screenshot failed: " prefix below.
      handover->fail(HelperError::failed("no display to capture"));
      return;
    }
    std::vector<orv::desktop::WindowId> own;
    for (const auto& window : content->windows) {
      // A window without a known owner is not counted as the helper's own and stays in the
      // picture.
      if (window.owningPid && *window.owningPid == kHelperPid()) own.push_back(window.windowID);
    }
    capture.captureImage(orv::desktop::displayFilter(*display, std::move(own), scale), config,
                         [handover, trace](std::optional<PixelBuffer> image, std::string failure) {
                           if (!image) return handover->failWith(std::move(failure));
                           trace->log("image");
                           handover->finish(std::move(image));
                         });
  });

  auto outcome = handover->wait(timeout);
  if (outcome.timedOut) {
    // The restart is requested before the throw, since nothing after the throw would run.
    restart.request();
    throw HelperError::failed(
        "screen capture stalled; the desktop helper is restarting. Take the screenshot again.");
  }
  // A refusal is rethrown first, so that it keeps its own message; only then are the platform's
  // error text and the image looked at.
  refuseIf(outcome.helperError);
  if (outcome.error) throw HelperError::failed("screenshot failed: " + *outcome.error);
  if (outcome.value) return std::move(*outcome.value);
  throw HelperError::failed("screenshot returned no image");
}

}  // namespace pilotd
