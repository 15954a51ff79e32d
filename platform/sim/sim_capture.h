// Screen capture on the simulated desktop: shareable content read from the World, images
// of what its windows show (sim_compositor.h), and streams that behave like
// ScreenCaptureKit's.
//
// What a window shows is its `fill` colour with a band of the opposite colour whose place
// follows its `contentSerial`, its title bar and the elements of its Accessibility tree
// (window_art.h). A display shows its shown windows back to front on a dark background,
// scaled to the picture, and the pointer when the configuration shows the cursor.
//
// A stream (after `startDelay`, or failing with `startError`) looks at its content at its
// frame rate: a picture sample (status complete) only when anything drawn changed, else one
// idle sample (status idle, no picture) per second; nothing while a window is not shown.
// At most `queueDepth` samples are held by the receiver: a picture beyond that is dropped
// and delivered once there is room. It stops with an error when its window goes away or
// when the world's capture `stopSerial` moves on. The World's capture settings also give
// samples an invalid or future presentation time or another frame status.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/screen_capture.h"
#include "platform/sim/sim_compositor.h"
#include "platform/sim/world.h"

namespace orv::sim {

/// The control commands of capture: "set_window" {"number", and any of "fill" (0xRRGGBB),
/// "step" (true: the content moves on), "minimized", "bounds" (a new origin moves a panel
/// of this process as the user would: it is told, sim_panel_server.h)}, "close_window" {"number"}
/// (the window and its element go), and "set_capture" {any of "start_delay_ms",
/// "start_error" ("" for none), "stamps" ("valid", "invalid", "future"),
/// "future_seconds", "status" (null for complete), "stop_error" (running streams stop
/// with it)}. Answers "" or what is wrong with the command.
std::string applyCaptureCommand(World& world, std::string_view name, const json::Value& command);

class SimScreenCapture final : public desktop::ScreenCapture {
 public:
  explicit SimScreenCapture(std::shared_ptr<World> world) : world_(std::move(world)) {}

  void shareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                        ContentCompletion done) override;
  void captureImage(const desktop::ContentFilter& filter,
                    const desktop::StreamConfiguration& configuration,
                    ImageCompletion done) override;
  std::shared_ptr<desktop::CaptureStream> makeStream(
      const desktop::ContentFilter& filter, const desktop::StreamConfiguration& configuration,
      std::weak_ptr<desktop::CaptureStreamDelegate> delegate,
      std::shared_ptr<dispatch::Executor> sampleQueue) override;

 private:
  std::shared_ptr<World> world_;
};

}  // namespace orv::sim
