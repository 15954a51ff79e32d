// The ops of screenshots and browser pages in the op table, none built yet:
// `screenshot`, `window_screenshot` and `browser_pages`.
#pragma once

#include "pilotd/core/helper_context.h"

namespace pilotd {

/// Adds the screenshot and browser-page ops to the context's op table.
void registerCaptureOps(HelperContext& context);

}  // namespace pilotd
