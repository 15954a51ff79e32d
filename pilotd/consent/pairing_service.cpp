// The pairing prompt's op: validate, reserve, show, wait, release, answer.
#include "pilotd/consent/pairing_service.h"

#include <chrono>

#include "base/dispatch/main_loop.h"
#include "pilotd/consent/pairing_rules.h"
#include "pilotd/core/log.h"

namespace pilotd {

namespace {

// How often the wait looks at the deadline and at the agent.
constexpr std::chrono::milliseconds kPairingPollInterval{250};

}  // namespace

// Only `panelEnv_` takes the event-source callback, and the panels, displays and clock all come
// from the same `context`. The context is also kept by reference, so it must stay alive as long as
// this service.
PairingService::PairingService(HelperContext& context,
                               std::function<std::int64_t()> ourSourceStateID)
    : context_(context),
      panelEnv_{.panels = context.desktop.panels,
                .displays = context.desktop.displays,
                .clock = context.desktop.clock,
                .ourSourceStateID = std::move(ourSourceStateID)},
      reservations_(context.desktop.clock) {}

std::shared_ptr<PairingPrompt> PairingService::promptArgs(
    const PairingPromptRequest& request) const {
  // An invalid request throws here, before `doPairingPrompt` reserves the slot, so that path has
  // nothing to release.
  PairingPromptArgs args = pairingPromptArgs(request);
  return std::make_shared<PairingPrompt>(std::move(args.deviceId), std::move(args.name),
                                         std::move(args.fingerprint), context_.desktop.clock.now());
}

std::optional<std::string_view> PairingService::reservePrompt(
    const std::shared_ptr<PairingPrompt>& prompt) {
  // The takeover state's lock is taken and released before the pairing lock.
  const AgentActivity activity = agentDrivingPointer(context_.takeover, context_.desktop.clock);
  // The activity was sampled just before this call, so an agent that takes the pointer afterwards
  // is caught by the polling in `showPrompt` instead.
  return reservations_.reserve(prompt, activity);
}

void PairingService::showPrompt(const std::shared_ptr<PairingPrompt>& prompt,
                                orv::desktop::Clock::Duration timeout) {
  // The task copies the environment and shares ownership of the prompt, so neither depends on this
  // call's frame. `releasePrompt` posts its closing task later and relies on the main loop keeping
  // that order: if closing ran first it would find no panel, and the one made here would stay up.
  orv::dispatch::mainLoop()->async([env = panelEnv_, prompt] {
    // A prohibited application cannot show windows. Only that policy is changed; one that already
    // allows windows is left as it is.
    if (env.panels.activationPolicy() == orv::desktop::ActivationPolicy::prohibited)
      env.panels.setActivationPolicy(orv::desktop::ActivationPolicy::accessory);
    prompt->panel = makePairingPanel(env, prompt, /*selftest=*/false);
    prompt->panel->orderFrontRegardless();
  });
  const orv::desktop::Clock& clock = context_.desktop.clock;
  // The timeout counts from the submission, not from when the panel appears, so a busy main thread
  // shortens the time the person sees it. With 30 seconds and a 250 ms poll there are about 120
  // looks, and expiry can be noticed up to one interval late.
  const auto deadline = clock.now() + timeout;
  while (!prompt->waitDone(kPairingPollInterval)) {
    // The deadline is looked at before the agent on every tick.
    if (clock.now() >= deadline) {
      prompt->decide(false, "timeout");
      return;
    }
    if (agentIsActive(agentDrivingPointer(context_.takeover, clock))) {
      prompt->decide(false, std::string(kPairingAgentActive));
      return;
    }
  }
}

void PairingService::releasePrompt(const std::shared_ptr<PairingPrompt>& prompt) {
  // The slot is freed at once while the panel closes later on the main thread, so the two moments
  // are not the same.
  reservations_.release(prompt);
  orv::dispatch::mainLoop()->async([prompt] { closePanel(*prompt); });
}

void PairingService::closePanel(PairingPrompt& prompt) {
  // Without a panel there is nothing to close, which makes a repeated call harmless.
  if (!prompt.panel) return;
  prompt.panel->window().orderOut();
  prompt.panel->window().close();
  prompt.panel.reset();
}

PairingDecision finalDecision(const PairingPrompt& prompt) {
  return prompt.decision().value_or(PairingDecision{false, "timeout"});
}

orv::json::Value PairingService::doPairingPrompt(const PairingPromptRequest& request) {
  const std::shared_ptr<PairingPrompt> prompt = promptArgs(request);
  // A refused prompt does not hold the slot, so this return skips `releasePrompt`.
  if (const auto refusal = reservePrompt(prompt))
    return {{"allowed", false}, {"reason", std::string(*refusal)}};
  logErr("pairing: prompting for " + prompt->name + " (" + prompt->fingerprint + ")");
  showPrompt(prompt, kPairingTimeoutSeconds);
  const PairingDecision decision = finalDecision(*prompt);
  releasePrompt(prompt);
  logErr("pairing: " + std::string(decision.allowed ? "allowed" : "denied") + " (" +
         decision.reason + "); " + std::to_string(prompt->refusedClickCount()) +
         " synthetic clicks refused");
  return {{"allowed", decision.allowed}, {"reason", decision.reason}};
}

}  // namespace pilotd
