// The consent rows and the perm-guide entry, not built yet.
#include "pilotd/consent/consent_ops.h"

#include "pilotd/core/log.h"
#include "pilotd/core/process_exit.h"

namespace pilotd {

void registerConsentOps(HelperContext& context) {
  context.ops.add({.name = "pairing_prompt", .queue = OpQueue::detached});
  for (const char* name : {"pairing_verdict", "pairing_selftest_show", "pairing_selftest_state",
                           "pairing_selftest_click_allow", "pairing_selftest_post_event",
                           "pairing_selftest_live", "perm_guide_verdict"}) {
    context.ops.add({.name = name, .queue = OpQueue::request, .selfTest = true});
  }
}

orv::json::Value consentProbeFacts() {
  return {{"perm_guide", true}};
}

void runPermGuide(const orv::desktop::Desktop& /*desktop*/, std::span<const std::string> /*args*/) {
  logErr("perm-guide is not built yet");
  exitProcess(2);
}

}  // namespace pilotd
