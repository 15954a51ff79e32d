// Knobs for the one-shot captures of the simulated desktop (shareable content and
// stills), so that tests can make them slow, fail, stall for good, end without an image,
// or change the desktop at the moment a still is taken.
//
// `StillCaptureKnobs` sits in front of another capture facility and passes everything
// through while the World's knobs are at rest; streams always pass through.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/dispatch/mutex.h"
#include "base/json/json.h"
#include "platform/desktop/screen_capture.h"

namespace orv::sim {

class World;

/// How one-shot captures misbehave; at rest by default.
struct StillCaptureSettings {
  /// Completions are never called (a capture service that hangs).
  bool stall = false;
  /// Every completion comes this much later (wall time).
  std::chrono::milliseconds delay{0};
  /// Not empty: shareable content fails with this description.
  std::string contentError;
  /// Not empty: stills fail with this description.
  std::string imageError;
  /// Stills end with neither an image nor an error.
  bool noImage = false;
  /// Control lines applied, in order, each time a still is taken (before it is painted).
  std::vector<json::Value> atCapture;
};

/// The control command "set_still_capture" {any of "stall", "delay_ms", "content_error",
/// "image_error", "no_image", "at_capture" (a list of control commands)}; keys not given
/// keep their value. Answers "" or what is wrong with the command.
std::string applyStillCaptureCommand(World& world, const json::Value& command);

/// The control command "set_page" {"number", "url"}: the first AXWebArea of that
/// window's tree now shows `url` (its AXURL), as when the page navigates by itself.
/// Answers "" or what is wrong with the command.
std::string applySetPageCommand(World& world, const json::Value& command);

class StillCaptureKnobs final : public desktop::ScreenCapture {
 public:
  /// Passes on to `inner`, which outlives this object. A delayed capture still pending
  /// when this object goes is dropped: its completion is never called.
  StillCaptureKnobs(desktop::ScreenCapture& inner, std::shared_ptr<World> world)
      : inner_(inner), world_(std::move(world)), delayed_(std::make_shared<Delayed>(&inner)) {}
  ~StillCaptureKnobs() override;
  StillCaptureKnobs(const StillCaptureKnobs&) = delete;
  StillCaptureKnobs& operator=(const StillCaptureKnobs&) = delete;

  void shareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                        ContentCompletion done) override;
  void captureImage(const desktop::ContentFilter& filter,
                    const desktop::StreamConfiguration& configuration,
                    ImageCompletion done) override;
  std::shared_ptr<desktop::CaptureStream> makeStream(
      const desktop::ContentFilter& filter, const desktop::StreamConfiguration& configuration,
      std::weak_ptr<desktop::CaptureStreamDelegate> delegate,
      std::shared_ptr<dispatch::Executor> sampleQueue) override {
    return inner_.makeStream(filter, configuration, std::move(delegate), std::move(sampleQueue));
  }

 private:
  // What a delayed capture reaches once its time comes: `inner` until this object goes.
  // A delayed call holds the lock while it runs, so the destructor waits for it.
  struct Delayed {
    explicit Delayed(desktop::ScreenCapture* capture) : inner(capture) {}
    Mutex mu;
    desktop::ScreenCapture* inner GUARDED_BY(mu);
  };
  // Runs `call` on the inner capture after `delay`, unless this object is gone by then.
  void later(std::chrono::milliseconds delay,
             std::function<void(desktop::ScreenCapture&)> call);

  desktop::ScreenCapture& inner_;
  std::shared_ptr<World> world_;
  std::shared_ptr<Delayed> delayed_;
};

}  // namespace orv::sim
