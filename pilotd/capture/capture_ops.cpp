// The screenshot ops' rows; the captures come with the screenshot subsystem.
#include "pilotd/capture/capture_ops.h"

namespace pilotd {

void registerCaptureOps(HelperContext& context) {
  context.ops.add({.name = "screenshot", .queue = OpQueue::request, .refusedWhileLocked = true});
  context.ops.add(
      {.name = "window_screenshot", .queue = OpQueue::actor, .refusedWhileLocked = true});
  context.ops.add({.name = "browser_pages", .queue = OpQueue::request});
}

}  // namespace pilotd
