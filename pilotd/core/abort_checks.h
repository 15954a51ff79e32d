// The two gates an op passes before it acts: the abort check (USER_TAKEOVER) and the
// Accessibility check (PERMISSION_MISSING), always in that order, so an aborted op
// reports the takeover even when the grant is missing too.
#pragma once

#include <cstddef>
#include <string>

#include "pilotd/core/abort_state.h"
#include "pilotd/core/helper_error.h"
#include "platform/desktop/grants.h"

namespace pilotd {

/// The one USER_TAKEOVER error that every abort check throws.
const HelperError& takeoverError();

/// The PERMISSION_MISSING error of a helper without the Accessibility grant; its text
/// does not begin with the code.
const HelperError& accessibilityMissingError();

/// " (<typed> of <total> characters were typed)": what an op that stops while it types
/// adds to its error.
std::string typedCountNote(std::size_t typed, std::size_t total);

/// Throws `takeoverError()` while the running foreground op must stop (the global flag,
/// or the abort mark of the foreground op's own actor).
void checkAbort(const AbortState& state);

/// `checkAbort`, then `accessibilityMissingError()` when the process is not trusted for
/// Accessibility.
void requireAccessibility(const AbortState& state, const orv::desktop::Grants& grants);

}  // namespace pilotd
