// The subsystems of pilotd, put together.
#include "pilotd/helper_assembly.h"

#include <memory>

#include "pilotd/accessibility/ax_ops.h"
#include "pilotd/capture/browser_page_reader.h"
#include "pilotd/capture/capture_ops.h"
#include "pilotd/capture/window_page.h"
#include "pilotd/confinement/app_ops.h"
#include "pilotd/confinement/focus_guard.h"
#include "pilotd/confinement/input_gate.h"
#include "pilotd/consent/consent_ops.h"
#include "pilotd/core/window_helpers.h"
#include "pilotd/preview/preview_ops.h"
#include "pilotd/self_test_ops.h"
#include "pilotd/service/dispatcher.h"
#include "pilotd/service/service_ops.h"
#include "platform/h264/x264_session.h"

namespace pilotd {

namespace {

// The screenshot ops read windows through the snapshot subsystem's helpers and pages
// through the browser page reader, each within its own time.
CaptureDeps captureDeps(const orv::desktop::Desktop& desktop) {
  return CaptureDeps{
      .appWindow = [&desktop](const orv::desktop::RunningApp& app,
                              orv::desktop::WindowId id) { return appWindow(desktop, app, id); },
      .cgWindowID = [&desktop](const orv::desktop::AXElementRef& window,
                               pid_t pid) { return cgWindowID(desktop, window, pid); },
      .windowInfo = [&desktop](const orv::desktop::AXElementRef& window,
                               pid_t pid) { return windowInfo(desktop, window, pid); },
      .scaleFactor =
          [&desktop](const orv::desktop::Rect& rect) {
            return scaleFactor(desktop.displays, rect);
          },
      .readPage =
          [&desktop](const orv::desktop::AXElementRef& window) {
            return windowPage(window, ReadDeadline(desktop.clock, kBrowserCheckReadTime));
          }};
}

}  // namespace

orv::json::Value probeContributions() {
  orv::json::Value facts = confinementProbeFacts();
  facts.update(previewProbeFacts());
  facts.update(consentProbeFacts());
  return facts;
}

void assembleHelper(HelperContext& context) {
  // One input gate for every op that posts input; the takeover monitor knows the
  // helper's own events by its source.
  const auto gate = std::make_shared<InputGate>(context);
  installUserInputWatch(context, gate);
  context.browsers = std::make_shared<BrowserPageReader>(context.desktop, context.currentURLPolicy);

  registerServiceOps(context, probeContributions());
  // click_ref clicks through the pointer ops' environment and its one input gate.
  const std::shared_ptr<PointerEnv> pointer = registerAppOps(context, gate);
  registerAXOps(context, std::make_shared<SnapshotStore>(), pointer);
  registerCaptureOps(context, captureDeps(context.desktop));
  // Previews encode with x264 on this platform.
  registerPreviewOps(context, std::make_shared<orv::h264::X264Backend>());
  registerConsentOps(context, pointer, [&context](const orv::json::Value& request) {
    return handle(context, request);
  });
  registerSelfTestOps(context);
}

}  // namespace pilotd
