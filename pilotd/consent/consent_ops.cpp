// The consent rows. Of the consent ops only the permission guide's self-test is built;
// the pairing prompt and its self-tests come with the pairing panel.
#include "pilotd/consent/consent_ops.h"

#include "pilotd/consent/perm_guide_verdict.h"

namespace pilotd {

void registerConsentOps(HelperContext& context) {
  context.ops.add({.name = "pairing_prompt", .queue = OpQueue::detached});
  for (const char* name :
       {"pairing_verdict", "pairing_selftest_show", "pairing_selftest_state",
        "pairing_selftest_click_allow", "pairing_selftest_post_event", "pairing_selftest_live"}) {
    context.ops.add({.name = name, .queue = OpQueue::request, .selfTest = true});
  }
  context.ops.add({.name = "perm_guide_verdict",
                   .queue = OpQueue::request,
                   .selfTest = true,
                   .foreground = permGuideVerdict});
}

orv::json::Value consentProbeFacts() {
  return {{"perm_guide", true}};
}

}  // namespace pilotd
