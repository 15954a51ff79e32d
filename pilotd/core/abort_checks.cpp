// The abort and Accessibility gates and their two errors.
#include "pilotd/core/abort_checks.h"

namespace pilotd {

// Built on the first call and kept for the life of the process; C++ makes the initialisation of a
// local static safe when several threads arrive at once.
const HelperError& takeoverError() {
  static const HelperError error(
      ErrorCode::userTakeover,
      "USER_TAKEOVER: the user took control of the Mac (real mouse/keyboard input or the Stop "
      "button). Stop now and return control to the parent agent; do not retry until the user "
      "resumes.");
  return error;
}

const HelperError& accessibilityMissingError() {
  static const HelperError error(
      ErrorCode::permissionMissing,
      "the ORV Hub desktop endpoint is connected but macOS has not granted Accessibility to "
      "it; ask the user to enable it in System Settings \u203a Privacy & Security, then retry");
  return error;
}

// Starts with a space so it can be appended straight to an error's text: 3 and 10 give " (3 of 10
// characters were typed)".
std::string typedCountNote(std::size_t typed, std::size_t total) {
  return " (" + std::to_string(typed) + " of " + std::to_string(total) +
         " characters were typed)";
}

void checkAbort(const AbortState& state) {
  // Throwing copies the shared error, so a handler that changes what it caught leaves the static
  // object as it was.
  if (state.isFgAborted()) throw takeoverError();
}

void requireAccessibility(const AbortState& state, const orv::desktop::Grants& grants) {
  checkAbort(state);
  if (!grants.accessibilityTrusted()) throw accessibilityMissingError();
}

}  // namespace pilotd
