// The ax_press op.
#include "pilotd/accessibility/ax_press_op.h"

#include "pilotd/accessibility/element_reads.h"
#include "pilotd/accessibility/element_ref.h"
#include "pilotd/accessibility/press_rules.h"
#include "pilotd/accessibility/snapshot_text.h"
#include "pilotd/confinement/log_text.h"
#include "pilotd/core/ax_attr.h"
#include "pilotd/core/display_info.h"
#include "pilotd/core/log.h"

namespace pilotd {

namespace {

using orv::desktop::AXElementRef;
using orv::desktop::AXValue;
using orv::json::Value;

// The element's action names. An app that did not answer, or an element that is gone,
// ends the op as the action itself would: reading those as "no actions" would tell the
// agent that a busy app's button cannot be pressed.
std::vector<std::string> actionNamesOf(const AXTarget& target, std::string_view verb) {
  const auto read = target.el->actionNames();
  if (read.error == orv::desktop::kAXErrorCannotComplete ||
      read.error == orv::desktop::kAXErrorInvalidUIElement)
    axCheck(read.error, verb, target.ref);
  return read.ok() ? read.value : std::vector<std::string>{};
}

std::string roleOf(const AXElementRef& el) {
  el->setMessagingTimeout(kElementTimeout);
  const std::optional<AXValue> value = axAttr(*el, "AXRole");
  const std::string* role = value ? value->get<std::string>() : nullptr;
  return role ? *role : std::string();
}

AXElementRef parentOf(const AXElementRef& el) {
  const std::optional<AXValue> value = axAttr(*el, "AXParent");
  const AXElementRef* parent = value ? value->get<AXElementRef>() : nullptr;
  return parent ? *parent : nullptr;
}

Value performPress(const AXOpDeps& deps, const AXTarget& target, const std::string& action) {
  checkDeadline(deps.desktop.clock, target, "press");
  axCheck(target.el->performAction(action), "press", target.ref);
  return targetResult(target);
}

// Presses a substitute after checking it as fully as the element the ref names.
Value pressSubstitute(const AXOpDeps& deps, const AXTarget& target, const PressSubstitute& sub) {
  const AXTarget checked =
      checkedTarget(deps, sub.el, target.ref, target.app.instance, target.ctx, target.deadline);
  const std::string subrole = axSubrole(*checked.el);
  if (isSecureField(checked.role, subrole)) {
    throw HelperError::failed(target.ref +
                              ": the element that would be pressed is a password field; ask the "
                              "user to do this step.")
        .withReason(Reason::secureFieldRefused);
  }
  refuseIf(windowControlRefusal(subrole, target.ref));
  const std::optional<std::string> action = pressActionIn(axActionNames(*checked.el));
  if (!action) {
    throw HelperError::failed(target.ref + " (" + safeRole(target.role) +
                              ") can't be pressed: its " + sub.via + " lost its action")
        .withReason(Reason::actionNotSupported);
  }
  Value result = performPress(deps, checked, *action);
  result["pressed"] = {{"via", sub.via}, {"role", safeRole(checked.role)}};
  return result;
}

}  // namespace

bool hasPressAction(const orv::desktop::AXElement& el) {
  return pressActionIn(axActionNames(el)).has_value();
}

std::optional<PressSubstitute> pressFallback(const AXElementRef& el) {
  const std::vector<AXElementRef> children = axChildren(*el);
  if (children.size() == 1) {
    const AXElementRef& child = children.front();
    const std::string role = roleOf(child);
    if (pressFallbackOK(role, "", /*viaParent=*/false) &&
        childInside(axFrame(*child), axFrame(*el)) && hasPressAction(*child))
      return PressSubstitute{child, "child"};
  }
  AXElementRef current = el;
  for (int level = 0; level < 2; ++level) {
    AXElementRef parent = parentOf(current);
    if (!parent) return std::nullopt;
    const std::string role = roleOf(parent);
    if (isPressFallbackNever(role)) return std::nullopt;
    if (pressFallbackOK(role, axSubrole(*parent), /*viaParent=*/true) && hasPressAction(*parent))
      return PressSubstitute{parent, "parent"};
    current = std::move(parent);
  }
  return std::nullopt;
}

Value axPress(const AXOpDeps& deps, const AXTarget& target) {
  const std::string subrole = axSubrole(*target.el);
  if (isSecureField(target.role, subrole)) {
    throw HelperError::failed(target.ref +
                              " is a password field; the agent may not interact with it. Ask the "
                              "user to do this step.");
  }
  refuseIf(windowControlRefusal(subrole, target.ref));
  if (target.pseudo) return axPseudoPress(deps, target, *target.pseudo);

  const std::vector<std::string> names = actionNamesOf(target, "press");
  if (const std::optional<std::string> action = pressActionIn(names))
    return performPress(deps, target, *action);
  const std::optional<PressSubstitute> sub = pressFallback(target.el);
  if (!sub) {
    throw HelperError::failed(pressUnsupportedText(target.ref, target.role, names))
        .withReason(Reason::actionNotSupported);
  }
  return pressSubstitute(deps, target, *sub);
}

Value axPseudoPress(const AXOpDeps& deps, const AXTarget& target, const AXPseudo& pseudo) {
  const std::string subrole = axSubrole(*target.el);
  const std::vector<std::string> names = actionNamesOf(target, "action");
  const bool browser = deps.browsers.isBrowserLike(target.app, /*reprobe=*/false);
  const PseudoPressPlan plan =
      pseudoPressPlan(pseudo, target.role, subrole, names, browser, target.ref);
  refuseIf(plan.error);
  if (!plan.action) throw staleRefError(target.ref);

  const std::optional<orv::desktop::RunningApp> before = deps.rules.frontmostApp();
  Value result = targetResult(target);
  checkDeadline(deps.desktop.clock, target, "action");
  axCheck(target.el->performAction(*plan.action), "action", target.ref);
  if (pseudo.kind != AXPseudo::Kind::custom) return result;

  // A custom action may open something that brings its app to the front.
  deps.desktop.clock.sleepFor(kCustomActionSettle);
  const std::optional<orv::desktop::RunningApp> now = deps.rules.frontmostApp();
  if (now && (!before || now->instance != before->instance)) {
    logErr("action ref: " + escapeForLog(now->bundleId.value_or("?")) + " came to the front");
    result["activated"] = now->bundleId.value_or("");
  }
  return result;
}

Value doAXPress(const AXOpDeps& deps, const ElementRequest& request, const OpContext& ctx) {
  return withAXTarget(deps, request, ctx, /*allowPseudo=*/true,
                      [&deps](const AXTarget& target) { return axPress(deps, target); });
}

}  // namespace pilotd
