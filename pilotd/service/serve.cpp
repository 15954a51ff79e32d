// The serve mode's entry. The request service (reader thread, queues, dispatcher, ready
// line) is the next piece to be written; until it exists this mode refuses to start,
// so a Hub never mistakes a helper that answers nothing for a working one.
#include "pilotd/service/serve.h"

#include "pilotd/service/output.h"

namespace pilotd {

int runServe(const orv::desktop::Desktop& /*desktop*/, std::span<const std::string> /*args*/) {
  logErr("serve is not built yet");
  return 2;
}

}  // namespace pilotd
