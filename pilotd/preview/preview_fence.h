// The fence of preview pictures: while the agent is aborted (globally or its own actor)
// no picture record leaves, unless the local user has taken control of the preview.
// State events and the minimized marker are not fenced.
#pragma once

namespace pilotd {

/// True when picture records are withheld: user control is off and either abort holds.
constexpr bool previewFenced(bool userControl, bool aborted, bool actorAborted) {
  return !userControl && (aborted || actorAborted);
}

}  // namespace pilotd
