// The ax_set_value op, read top down: refusals, settable, check again, type or write,
// read back, confirm, reply.
#include "pilotd/accessibility/ax_set_value_op.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/text/text.h"
#include "pilotd/accessibility/element_reads.h"
#include "pilotd/capture/ax_find.h"
#include "pilotd/capture/url_error.h"
#include "pilotd/core/abort_checks.h"
#include "pilotd/core/ax_attr.h"

namespace pilotd {

namespace {

using orv::desktop::AXElementRef;
using orv::desktop::AXValue;
using orv::desktop::Clock;
using orv::json::Value;

std::optional<std::string> stringValue(const orv::desktop::AXElement& el) {
  const std::optional<AXValue> value = axAttr(el, "AXValue");
  const std::string* s = value ? value->get<std::string>() : nullptr;
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

bool isFrontmost(const AXOpDeps& deps, const orv::desktop::RunningApp& app) {
  const std::optional<orv::desktop::RunningApp> front = deps.rules.frontmostApp();
  return front && front->instance == app.instance;
}

// The system-wide keyboard focus is this element: typing beside the user's caret would
// fight it.
bool hasSystemFocus(const AXOpDeps& deps, const AXTarget& target) {
  const AXElementRef system = deps.desktop.accessibility.systemWideElement();
  system->setMessagingTimeout(kElementTimeout);
  const std::optional<AXValue> focused = axAttr(*system, "AXFocusedUIElement");
  const AXElementRef* element = focused ? focused->get<AXElementRef>() : nullptr;
  return element && *element && (*element)->equals(*target.el);
}

double secondsOf(Clock::Duration d) { return std::chrono::duration<double>(d).count(); }

// One typing run: its start, what was typed so far and the typing events.
class TypingRun {
 public:
  TypingRun(const AXOpDeps& deps, const SetValueSettings& settings, const AXTarget& target,
            std::string prefix, std::size_t total)
      : deps_(deps),
        settings_(settings),
        target_(target),
        prefix_(std::move(prefix)),
        typed_(prefix_),
        total_(total),
        start_(deps.desktop.clock.now()) {}

  const std::string& typed() const { return typed_; }

  // One look at the field against what it should hold now.
  TypeCheck state(int stage) const {
    return typeCheck(stage, prefix_, typed_, stringValue(*target_.el),
                     axSelectedRange(*target_.el),
                     static_cast<std::int64_t>(orv::text::utf16Length(typed_)));
  }

  void inserted(const std::string& chunk) {
    typed_ += chunk;
    typedCount_ += orv::text::graphemeCount(chunk);
    progress();
  }

  // The abort check of the run; once typing began, the error says how much was typed.
  void checkAbort() const {
    try {
      target_.ctx.checkAbort(deps_.abortState);
    } catch (const HelperError& e) {
      HelperError noted = e;
      noted.text += typedCountNote(typedCount_, total_);
      throw noted;
    }
  }

  // The field is not what was typed: the app changed it (no real input since the run
  // began), so the caller writes the value in one step; or the user is editing it.
  bool mismatch() const {
    const double idle =
        deps_.desktop.events.secondsSinceLastEvent(orv::desktop::EventSourceStateID::hidSystemState);
    const double typingFor = secondsOf(deps_.desktop.clock.now() - start_);
    if (!typeMismatchSetsValue(idle, typingFor)) {
      throw HelperError::failed("the text of " + target_.ref + " changed while typing" +
                                typedCountNote(typedCount_, total_) +
                                "; take a fresh ax_snapshot before editing it again");
    }
    checkAbort();
    return false;
  }

 private:
  // Tells the Hub where the caret is, at most every 0.1 s, and only for an actor.
  void progress() {
    if (!target_.ctx.actor || !settings_.emit) return;
    const Clock::TimePoint now = deps_.desktop.clock.now();
    if (lastEvent_ && now - *lastEvent_ < kTypeProgressInterval) return;
    const std::optional<orv::desktop::Rect> caret = axInsertionBounds(*target_.el);
    const std::optional<orv::desktop::Rect> clipped =
        caret ? reportedFrame(target_, *caret) : std::nullopt;
    if (!clipped) return;
    lastEvent_ = now;
    Value event = {{"event", "typing"},
                   {"actor_id", target_.ctx.actor->id},
                   {"bundle_id", target_.app.bundleId.value_or("")},
                   {"bounds", rectJSON(*clipped)}};
    if (const std::optional<orv::desktop::Rect> window = axWindowFrame(*target_.el))
      event["window_bounds"] = rectJSON(*window);
    settings_.emit(event);
  }

  const AXOpDeps& deps_;
  const SetValueSettings& settings_;
  const AXTarget& target_;
  const std::string prefix_;
  std::string typed_;
  std::size_t typedCount_ = 0;
  const std::size_t total_;
  const Clock::TimePoint start_;
  std::optional<Clock::TimePoint> lastEvent_;
};

// Lets an address field settle after its value was written, judging each read as the
// address that confirm would open.
void settleAddress(const AXOpDeps& deps, const AXTarget& target, std::string_view appName) {
  std::optional<std::string> previous;
  for (int reads = 1; reads <= kAddressSettleReads; ++reads) {
    deps.desktop.clock.sleepFor(kAddressSettlePause);
    const std::optional<std::string> value = stringValue(*target.el);
    if (!value) return;
    refuseIf(omniboxRefusal(*value, appName, target.ctx.urlPolicy, /*navigating=*/true));
    if (previous && *value == *previous && reads >= 3) return;
    previous = value;
  }
}

}  // namespace

bool typeAnimationEnabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("ORV_DESKTOP_TYPE_ANIMATION");
    return !(v != nullptr && std::string_view(v) == "0");
  }();
  return enabled;
}

std::optional<orv::desktop::Range> axSelectedRange(const orv::desktop::AXElement& el) {
  const std::optional<AXValue> value = axAttr(el, "AXSelectedTextRange");
  const orv::desktop::Range* range = value ? value->get<orv::desktop::Range>() : nullptr;
  return range ? std::optional<orv::desktop::Range>(*range) : std::nullopt;
}

bool animatedSetValue(const AXOpDeps& deps, const SetValueSettings& settings,
                      const AXTarget& target, const std::string& text) {
  const orv::desktop::AXElement& el = *target.el;
  if (!settings.typeAnimation) return false;
  if (target.role != "AXTextArea" && target.role != "AXTextField") return false;
  if (!isSettable(el, "AXSelectedText") || !isSettable(el, "AXSelectedTextRange")) return false;
  if (isFrontmost(deps, target.app)) return false;
  if (deps.browsers.isBrowserLike(target.app, /*reprobe=*/false)) return false;
  if (hasSystemFocus(deps, target)) return false;
  const std::string current = stringValue(el).value_or("");
  if (orv::text::utf16Length(current) > kTypeAnimationMaxValueUnits) return false;
  const std::string prefix = commonPrefix(current, text);
  const std::string tail = dropCharacters(text, orv::text::graphemeCount(prefix));
  const std::size_t total = orv::text::graphemeCount(tail);
  if (total == 0 || total > kTypeAnimationMaxChars) return false;

  TypingRun run(deps, settings, target, prefix, total);
  target.ctx.checkAbort(deps.abortState);
  checkDeadline(deps.desktop.clock, target, "set_value");
  // Only the differing tail is typed: the field first keeps what it shares with the text.
  if (current != prefix) axCheck(target.el->setAttribute("AXValue", prefix), "set_value", target.ref);
  const orv::desktop::Range caret{static_cast<std::int64_t>(orv::text::utf16Length(prefix)), 0};
  if (target.el->setAttribute("AXSelectedTextRange", caret) != orv::desktop::kAXErrorSuccess)
    return false;

  const std::vector<std::string> chunks = typeChunks(tail, kTypeAnimationMaxChunks);
  using std::chrono::microseconds;
  const microseconds delay =
      std::min<microseconds>(microseconds(kTypeAnimationMaxSeconds) / chunks.size(),
                             std::chrono::duration_cast<microseconds>(
                                 std::chrono::duration<double>(1 / kTypeAnimationRate)));
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const TypeCheck before = run.state(i == 0 ? 0 : 2);
    if (before == TypeCheck::ignored) return false;
    if (before == TypeCheck::changed) return run.mismatch();
    run.checkAbort();
    if (target.el->setAttribute("AXSelectedText", chunks[i]) != orv::desktop::kAXErrorSuccess) {
      if (i == 0) return false;
      return run.mismatch();
    }
    run.inserted(chunks[i]);
    if (i == 0) {
      // Tells an app that ignores inserted text from one that changed it.
      const TypeCheck after = run.state(1);
      if (after == TypeCheck::ignored) return false;
      if (after == TypeCheck::changed) return run.mismatch();
    }
    if (i + 1 < chunks.size()) deps.desktop.clock.sleepFor(delay);
  }
  if (run.state(2) == TypeCheck::ok) return true;
  return run.mismatch();
}

std::pair<SetValueReadBack, std::optional<std::string>> readBackAfterSet(
    const AXOpDeps& deps, const AXTarget& target, const std::string& text, bool addressField) {
  struct Look {
    bool readable = false;
    SetValueReadBack verdict = SetValueReadBack::unreadable;
    std::optional<std::string> readBack;
  };
  const auto look = [&] {
    const orv::desktop::AXRead read = target.el->attribute("AXValue");
    Look out;
    out.readable = read.ok();
    std::optional<double> number;
    if (read.ok()) {
      if (const std::string* s = read.value.get<std::string>()) {
        out.readBack = *s;
      } else if (read.value.isNumber() || read.value.is<bool>()) {
        number = read.value.is<bool>() ? (*read.value.get<bool>() ? 1.0 : 0.0) : read.value.number();
      }
    }
    out.verdict = setValueReadBack(text, out.readBack, number, target.role, addressField);
    return out;
  };
  Look last = look();
  if (last.verdict == SetValueReadBack::applied) return {last.verdict, last.readBack};
  if (!last.readable) return {SetValueReadBack::unreadable, std::nullopt};
  for (int retry = 0; retry < kReadBackRetries; ++retry) {
    deps.desktop.clock.sleepFor(kReadBackPause);
    last = look();
    if (last.verdict == SetValueReadBack::applied) break;
    if (last.verdict == SetValueReadBack::unreadable && !last.readable) break;
  }
  return {last.verdict, last.readBack};
}

Value axSetValue(const AXOpDeps& deps, const SetValueSettings& settings,
                 const ElementRequest& request, const AXTarget& checked) {
  // A missing text is refused, never read as "" (which would erase the field); only an
  // explicit "" clears it.
  if (!request.text) throw HelperError::failed("ax_set_value needs text");
  const std::string& text = *request.text;
  const std::string appName = checked.app.localizedName.value_or("browser");
  const bool addressField = isAddressField(*checked.el);
  const std::string subrole = axSubrole(*checked.el);
  refuseIf(setValueRefusal(text, checked.ref, checked.role, subrole, addressField, appName,
                           checked.ctx.urlPolicy));
  if (!isSettable(*checked.el, "AXValue")) {
    throw HelperError::failed(checked.ref + " (" + checked.role +
                              ") has no value the agent can set")
        .withReason(Reason::actionNotSupported);
  }
  const auto recheck = [&] {
    return checkedTarget(deps, checked.el, checked.ref, checked.app.instance, checked.ctx,
                         elementOpDeadline(deps.desktop.clock));
  };
  AXTarget target = recheck();

  bool verified = !addressField && animatedSetValue(deps, settings, target, text);
  if (!verified) {
    target.ctx.checkAbort(deps.abortState);
    axCheck(target.el->setAttribute("AXValue", text), "set_value", target.ref);
    const auto [verdict, readBack] = readBackAfterSet(deps, target, text, addressField);
    if (verdict == SetValueReadBack::notApplied)
      throw valueNotAppliedError(target.ref, target.role, text, readBack);
    verified = verdict == SetValueReadBack::applied;
  }

  if (request.confirm) {
    if (addressField) settleAddress(deps, target, appName);
    const std::vector<std::string> actions = axActionNames(*target.el);
    if (std::find(actions.begin(), actions.end(), "AXConfirm") == actions.end()) {
      throw HelperError::failed("the value of " + target.ref + " was set, but " + target.role +
                                " can't be confirmed in the background; press its default button "
                                "(e.g. OK or Search) with ax_press")
          .withReason(Reason::actionNotSupported);
    }
    target = recheck();
    checkDeadline(deps.desktop.clock, target, "confirm");
    axCheck(target.el->performAction("AXConfirm"), "confirm", target.ref);
  }

  Value out = targetResult(target);
  if (const std::optional<orv::desktop::Rect> caret = axInsertionBounds(*target.el)) {
    if (const std::optional<orv::desktop::Rect> shown = reportedFrame(target, *caret))
      out["bounds"] = rectJSON(*shown);
  }
  out["value_verified"] = verified;
  return out;
}

Value doAXSetValue(const AXOpDeps& deps, const SetValueSettings& settings,
                   const ElementRequest& request, const OpContext& ctx) {
  return withAXTarget(deps, request, ctx, /*allowPseudo=*/false,
                      [&](const AXTarget& target) { return axSetValue(deps, settings, request, target); });
}

}  // namespace pilotd
