// The restart request after a stalled screen capture: once a capture has hung, the
// helper answers the current request, refuses new work and exits so that the Hub
// starts a fresh one.
#pragma once

namespace pilotd {

/// Asks for the restart after the current reply. Called by a capture that timed out.
void requestRestart();

/// Whether a capture has asked for the restart; once true it stays true.
bool restartRequested();

}  // namespace pilotd
