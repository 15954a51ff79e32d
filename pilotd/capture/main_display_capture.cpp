// Main-display capture: waits for the desktop's screen capture facility.
#include "pilotd/capture/main_display_capture.h"

#include "pilotd/core/helper_error.h"

namespace pilotd {

CapturedImage captureMainDisplay() {
  throw HelperError::failed("screen capture is not built yet");
}

}  // namespace pilotd
