// The consent rows: the pairing prompt, its self-tests and the permission guide's.
#include "pilotd/consent/consent_ops.h"

#include "pilotd/consent/pairing_service.h"
#include "pilotd/consent/perm_guide_verdict.h"

namespace pilotd {

// Registers the consent ops. One PairingService is shared by the prompt's handler and the pairing
// self-tests, so both work on the same state.
void registerConsentOps(HelperContext& context, std::shared_ptr<PointerEnv> pointer,
                        HandleRequest handle) {
  // The gate is copied into the lambda because `pointer` is moved away below. The source is
  // fetched at each call, and a null one gives state id 0.
  const auto service = std::make_shared<PairingService>(context, [gate = pointer->gate] {
    const orv::desktop::EventSource* source = gate->source();
    return source != nullptr ? source->stateId : std::int64_t{0};
  });
  context.ops.add({.name = "pairing_prompt",
                   .queue = OpQueue::detached,
                   .foreground = [service](const orv::json::Value& request) {
                     return service->doPairingPrompt(PairingPromptRequest::fromJSON(request));
                   }});
  // `pointer` and `handle` are moved from here on, so later registrations must not use them.
  registerPairingSelfTestOps(context, service, std::move(pointer), std::move(handle));
  context.ops.add({.name = "perm_guide_verdict",
                   .queue = OpQueue::request,
                   .selfTest = true,
                   .foreground = permGuideVerdict});
}

orv::json::Value consentProbeFacts() {
  return {{"perm_guide", true}};
}

}  // namespace pilotd
