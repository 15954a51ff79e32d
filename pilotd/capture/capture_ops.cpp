// The screenshot ops' rows.
#include "pilotd/capture/capture_ops.h"

#include <memory>

#include "pilotd/capture/browser_pages.h"
#include "pilotd/capture/screenshot_op.h"
#include "pilotd/capture/window_screenshot_op.h"

namespace pilotd {

// Fills the op table with three rows whose handlers run later, each holding a reference to the
// context and a share in one read-only copy of the dependencies. A screenshot handler first turns
// the JSON request into a ScreenshotRequest, while the pages handler ignores its request.
void registerCaptureOps(HelperContext& context, CaptureDeps deps) {
  // The table's copies of the handlers keep this object alive after the function returns.
  const auto shared = std::make_shared<const CaptureDeps>(std::move(deps));
  context.ops.add({.name = "screenshot",
                   .queue = OpQueue::request,
                   .refusedWhileLocked = true,
                   .foreground = [&context, shared](const orv::json::Value& request) {
                     return doScreenshot(context, *shared, ScreenshotRequest::fromJSON(request));
                   }});
  context.ops.add(
      {.name = "window_screenshot",
       .queue = OpQueue::actor,
       .refusedWhileLocked = true,
       .background = [&context, shared](const orv::json::Value& request, const OpContext& ctx) {
         return doWindowScreenshot(context, *shared, ScreenshotRequest::fromJSON(request), ctx);
       }});
  // This row leaves refusedWhileLocked at its default, unlike the two screenshot rows.
  context.ops.add({.name = "browser_pages",
                   .queue = OpQueue::request,
                   .foreground = [&context, shared](const orv::json::Value&) {
                     return doBrowserPages(context, *shared);
                   }});
}

}  // namespace pilotd
