// The ops of screenshots and browser pages in the op table: `screenshot`,
// `window_screenshot` and `browser_pages`.
#pragma once

#include "pilotd/capture/capture_deps.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// Adds the screenshot and browser-page ops, with their handlers, to the context's op
/// table. The context outlives the table's use.
void registerCaptureOps(HelperContext& context, CaptureDeps deps);

}  // namespace pilotd
