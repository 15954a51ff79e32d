// The pairing self-test ops: the pure verdict, the self-test panel and the live prompt.
#include "pilotd/consent/pairing_selftest_ops.h"

#include <algorithm>
#include <chrono>

#include "base/dispatch/main_loop.h"
#include "base/dispatch/timer.h"
#include "pilotd/confinement/point_check.h"
#include "pilotd/consent/pairing_rules.h"
#include "pilotd/consent/pairing_verdict.h"
#include "pilotd/core/abort_checks.h"

namespace pilotd {

using orv::desktop::Point;
using orv::desktop::Rect;
using orv::json::Value;

namespace {

// How long a self-test panel stays up.
constexpr std::chrono::seconds kSelfTestPanelLife{5};
// The one app the agent's click of the self-test may reach.
constexpr const char* kSelfTestAllowedApp = "com.apple.finder";
// The live prompt's timeout without `timeout_s`, and the least it may ask.
constexpr std::chrono::seconds kLiveDefaultTimeout{20};
constexpr std::chrono::seconds kLiveMinTimeout{1};

// Holds the self-test prompt that the separate ops share: `show` replaces it, and `state`,
// `clickAllow` and `postEvent` work on the latest one. `live` leaves it alone and goes through the
// service's reservation instead. Panels are touched inside `onMain`, since AppKit windows belong
// to the main thread.
class PairingSelfTests {
 public:
  // The context is kept by reference and must outlive this object. `handle` is the entry through
  // which `postClick` sends a request as the agent would.
  PairingSelfTests(HelperContext& context, std::shared_ptr<PairingService> service,
                   std::shared_ptr<PointerEnv> pointer, HandleRequest handle)
      : context_(context),
        service_(std::move(service)),
        pointer_(std::move(pointer)),
        handle_(std::move(handle)) {}

  // Builds and shows a panel without calling `reservePrompt`, unlike `live`. If `promptArgs`
  // throws, the previous self-test prompt stays in place.
  Value show(const Value& request) {
    std::shared_ptr<PairingPrompt> prompt =
        service_->promptArgs(PairingPromptRequest::fromJSON(request));
    // Set before the panel exists, so holding a prompt does not imply having a panel; the other
    // methods test the two separately.
    selftest_ = prompt;
    const PairingPanelEnv& env = service_->panelEnv();
    return orv::dispatch::onMain([&] {
      // AppKit lets an app with the prohibited policy show no windows. Accessory permits them
      // without giving the app a Dock icon.
      if (env.panels.activationPolicy() == orv::desktop::ActivationPolicy::prohibited)
        env.panels.setActivationPolicy(orv::desktop::ActivationPolicy::accessory);
      prompt->panel = makePairingPanel(env, prompt, /*selftest=*/true);
      // Brings the panel forward without activating the app, so the frontmost app keeps its place.
      prompt->panel->orderFrontRegardless();
      // Each show closes its own panel, also after a later show replaced the prompt.
      orv::dispatch::after(kSelfTestPanelLife, orv::dispatch::mainLoop(),
                           [prompt] { PairingService::closePanel(*prompt); });
      return Value{{"frame", topLeft(prompt->panel->window().frame())},
                   {"allow_button", topLeft(prompt->panel->allowButtonFrameOnScreen())},
                   {"window_id", prompt->panel->window().windowNumber()}};
    });
  }

  // Before the first `show` this answers with false, empty and zero values, where `clickAllow` and
  // `postEvent` throw.
  Value state() {
    const std::shared_ptr<PairingPrompt> p = selftest_;
    Value reply = orv::dispatch::onMain([&] {
      // Guards the window calls after it: with no prompt or a closed panel they are
      // short-circuited.
      const bool shown = p && p->panel;
      return Value{{"showing", shown && p->panel->window().isVisible()},
                   {"key", shown && p->panel->window().isKeyWindow()},
                   {"app_active", context_.desktop.panels.isActive()}};
    });
    // Stays empty while nothing has been decided, which keeps "undecided" apart from "denied".
    std::string decision;
    if (p)
      if (const auto d = p->decision()) decision = d->allowed ? "allowed" : "denied";
    reply["decision"] = decision;
    // Both counts come from the prompt and not from its panel, so they can still be read once the
    // panel has closed.
    reply["refused_clicks"] = p ? p->refusedClickCount() : 0;
    reply["mouse_downs"] = p ? p->mouseDownCount() : 0;
    return reply;
  }

  // Aims at the middle of the Allow button in top-left coordinates. For a button whose top-left
  // frame is 1068, 127, 96, 28 the point is 1068 + 48 = 1116 across and 127 + 14 = 141 down.
  Value clickAllow(const Value& request) {
    const std::shared_ptr<PairingPrompt> p = requireSelfTest();
    const Rect allow = orv::dispatch::onMain(
        [&] { return p->panel ? p->panel->allowButtonFrameOnScreen() : Rect{}; });
    // A missing panel yields an empty rectangle, so its zero width ends here instead of producing
    // a click at a meaningless point.
    if (!(allow.size.width > 0)) throw HelperError::failed("no Allow button");
    const Point at{allow.minX() + allow.size.width / 2,
                   screenHeight() - (allow.minY() + allow.size.height / 2)};
    // Without `post` the checks run dry; a real click has to be asked for.
    const bool post = orv::json::getBool(request, "post").value_or(false);
    // The flags start false and the two paths only raise them. The frontmost app is read before
    // either path runs, so it can be compared with `front_after`.
    Value reply{{"x", at.x},
                {"y", at.y},
                {"posted", false},
                {"refused", false},
                {"front_before", frontBrief()}};
    if (post)
      postClick(p, at, reply);
    else
      dryRun(at, reply);
    return reply;
  }

  // Queues a mouse press and release on the Deny button from inside the process, bypassing
  // `handle_` and its pointer checks. "posted" says that the events were handed over, not that the
  // panel accepted them.
  Value postEvent() {
    const std::shared_ptr<PairingPrompt> p = requireSelfTest();
    const bool posted = orv::dispatch::onMain([&] {
      if (!p->panel) return false;
      const std::optional<Point> centre = p->panel->denyButtonCentreInWindow();
      if (!centre) return false;
      const orv::desktop::WindowId window = p->panel->window().windowNumber();
      // The location is relative to the window, so no conversion to screen coordinates is needed.
      // The press must precede the release to form a click.
      context_.desktop.panels.postEvent(
          window, {.type = orv::desktop::EventType::leftMouseDown, .locationInWindow = *centre});
      context_.desktop.panels.postEvent(
          window, {.type = orv::desktop::EventType::leftMouseUp, .locationInWindow = *centre});
      return true;
    });
    return {{"posted", posted}};
  }

  // Runs a prompt in a fixed order: validate, reserve, show, read the decision, release. A refused
  // reservation returns early and has nothing to release.
  Value live(const Value& request) {
    const std::shared_ptr<PairingPrompt> prompt =
        service_->promptArgs(PairingPromptRequest::fromJSON(request));
    if (const auto refusal = service_->reservePrompt(prompt))
      return {{"allowed", false}, {"reason", std::string(*refusal)}};
    using Seconds = std::chrono::duration<double>;
    // Kept as fractional seconds until after the clamp: 0.2 becomes 1, 45 becomes 30, and an
    // absent value becomes 20. Clamping first also keeps a huge number from overflowing the
    // clock's duration.
    const Seconds asked{orv::json::getNumber(request, "timeout_s")
                            .value_or(Seconds(kLiveDefaultTimeout).count())};
    service_->showPrompt(prompt, std::chrono::duration_cast<orv::desktop::Clock::Duration>(
                                     std::clamp<Seconds>(asked, kLiveMinTimeout, kPairingTimeoutSeconds)));
    const PairingDecision decision = finalDecision(*prompt);
    service_->releasePrompt(prompt);
    return {{"allowed", decision.allowed}, {"reason", decision.reason}};
  }

 private:
  std::shared_ptr<PairingPrompt> requireSelfTest() const {
    // Tests the prompt, not its panel. After the panel closes this still succeeds, and the callers
    // handle the missing panel themselves.
    if (!selftest_) throw HelperError::failed("no selftest panel");
    return selftest_;
  }

  // The height of the first screen's frame, which turns AppKit's bottom-left y into a
  // top-left one; 0 without a screen.
  double screenHeight() const {
    const auto screens = context_.desktop.displays.screens();
    return screens.empty() ? 0 : screens.front().frame.size.height;
  }

  Value topLeft(const Rect& r) const {
    // The top edge of an AppKit rectangle is its maxY. On a screen 900 high, a panel with minY 731
    // and height 132 has maxY 863, giving a top-left y of 37.
    return Value::array({r.minX(), screenHeight() - r.maxY(), r.size.width, r.size.height});
  }

  // `frontBrief`: the frontmost app's bundle id and pid.
  Value frontBrief() const {
    const auto front = pointer_->rules.frontmostApp();
    return {{"bundle_id", front ? front->bundleId.value_or("") : ""},
            {"pid", front ? front->pid() : 0}};
  }

  // A real click through the agent's own path, only when the panel is the topmost
  // window at the point: the confinement refuses it, or the panel's filter drops it.
  void postClick(const std::shared_ptr<PairingPrompt>& p, Point at, Value& reply) {
    // Looked up again because the panel may have closed since the point was computed; 0 stands for
    // no panel.
    const orv::desktop::WindowId panel =
        orv::dispatch::onMain([&] { return p->panel ? p->panel->window().windowNumber() : 0; });
    const std::optional<TopmostWindow> top = topmostWindowAt(context_.desktop.windows, at);
    // Without this test the click could land on another app's window that covers the panel.
    if (panel == 0 || !top || top->number != panel) {
      reply["skipped"] = "panel_not_topmost";
      reply["topmost_owner"] = top ? top->owner : "";
      reply["front_after"] = frontBrief();
      return;
    }
    // Comparing the counter before and after shows whether input was injected, even when the
    // handler throws.
    const std::int64_t before = context_.inputCounters.injected.load();
    try {
      handle_(Value{{"op", "click"},
                    {"x", at.x},
                    {"y", at.y},
                    {"allowed_bundle_ids", Value::array({kSelfTestAllowedApp})}});
    } catch (const HelperError& e) {
      reply["refused"] = true;
      reply["click_error"] = e.code;
    }
    reply["posted"] = context_.inputCounters.injected.load() > before;
    reply["front_after"] = frontBrief();
  }

  // The agent's pointer checks at the point, with nothing posted.
  void dryRun(Point at, Value& reply) {
    try {
      // The checks run in this order and the first one to throw decides `click_error`. "posted"
      // keeps its initial false.
      requireAccessibility(*context_.abortState, context_.desktop.grants);
      checkPoint(ConfinementPolicy(pointer_->rules, BundleIdSet{kSelfTestAllowedApp}),
                 pointer_->hits, at);
      pointer_->browsers.checkBrowserAt(at);
    } catch (const HelperError& e) {
      reply["refused"] = true;
      reply["click_error"] = e.code;
    }
    reply["front_after"] = frontBrief();
  }

  HelperContext& context_;
  const std::shared_ptr<PairingService> service_;
  const std::shared_ptr<PointerEnv> pointer_;
  const HandleRequest handle_;
  // Empty until the first `show`; it is not cleared when the panel closes.
  std::shared_ptr<PairingPrompt> selftest_;
};

}  // namespace

// The system lists on-screen windows from front to back, so the first one that passes the filters
// is the topmost. Gives none when the list cannot be read or no window qualifies.
std::optional<TopmostWindow> topmostWindowAt(const orv::desktop::WindowList& windows, Point point) {
  const auto list = windows.copyWindowInfo(orv::desktop::kWindowListOptionOnScreenOnly, 0);
  if (!list) return std::nullopt;
  for (const orv::desktop::WindowInfo& w : *list) {
    if (!w.bounds || !w.bounds->contains(point)) continue;
    // Nearly transparent windows are passed over, so 0.01 is skipped and 0.02 counts. A window
    // with no alpha value counts as visible.
    if (w.alpha && *w.alpha <= 0.01) continue;
    if (w.ownerName && *w.ownerName == "Window Server") continue;
    return TopmostWindow{w.number.value_or(0), w.ownerName.value_or("")};
  }
  return std::nullopt;
}

void registerPairingSelfTestOps(HelperContext& context, std::shared_ptr<PairingService> service,
                                std::shared_ptr<PointerEnv> pointer, HandleRequest handle) {
  // Each handler that captures this pointer shares the one instance, which keeps it alive and lets
  // a later op find the prompt that an earlier one showed.
  const auto tests = std::make_shared<PairingSelfTests>(context, std::move(service),
                                                        std::move(pointer), std::move(handle));
  // Marks every op registered here as a self-test op, so a new one should be added through this
  // helper too.
  const auto add = [&context](const char* name, ForegroundHandler run) {
    context.ops.add(
        {.name = name, .queue = OpQueue::request, .selfTest = true, .foreground = std::move(run)});
  };
  // Needs only the clock, so it works without any panel having been shown.
  add("pairing_verdict", [&clock = context.desktop.clock](const Value& request) {
    return pairingVerdict(request, clock.now());
  });
  add("pairing_selftest_show", [tests](const Value& request) { return tests->show(request); });
  add("pairing_selftest_state", [tests](const Value&) { return tests->state(); });
  add("pairing_selftest_click_allow",
      [tests](const Value& request) { return tests->clickAllow(request); });
  add("pairing_selftest_post_event", [tests](const Value&) { return tests->postEvent(); });
  add("pairing_selftest_live", [tests](const Value& request) { return tests->live(request); });
}

}  // namespace pilotd
