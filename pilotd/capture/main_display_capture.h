// One still image of the main display, for screenshots and the capture timing test.
//
// Waits for the screen capture facility of the desktop: until it exists,
// captureMainDisplay fails with "ACTION_FAILED: screen capture is not built yet".
#pragma once

#include <cstdint>
#include <vector>

namespace pilotd {

/// A captured image: BGRA pixels, rows top to bottom, width * 4 bytes per row.
struct CapturedImage {
  int width = 0;   ///< pixels
  int height = 0;  ///< pixels
  std::vector<std::uint8_t> bgra;
};

/// The main display in pixels, without pilotd's own windows; throws HelperError. A
/// capture that stalls asks for the restart (requestRestart) and fails with "screen
/// capture stalled; the desktop helper is restarting. Take the screenshot again.".
CapturedImage captureMainDisplay();

}  // namespace pilotd
