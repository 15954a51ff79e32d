// The ax_select op, read top down: refusals, how to select, write, verify, answer.
#include "pilotd/accessibility/ax_select_op.h"

#include <algorithm>

#include "pilotd/accessibility/element_reads.h"
#include "pilotd/accessibility/press_rules.h"
#include "pilotd/accessibility/selection_fingerprint.h"
#include "pilotd/accessibility/snapshot_text.h"
#include "pilotd/core/ax_attr.h"
#include "pilotd/core/log.h"

namespace pilotd {

namespace {

using orv::desktop::AXElementRef;
using orv::desktop::AXValue;
using orv::json::Value;
using namespace std::chrono_literals;

// The pauses of the verification: between the two samples before the write, before the
// first look after it, and before the second look when the first saw nothing.
constexpr auto kBaselineGap = 60ms;
constexpr auto kFirstLook = 120ms;
constexpr auto kSecondLook = 130ms;

AXElementRef parentOf(const AXElementRef& el) {
  const std::optional<AXValue> value = axAttr(*el, "AXParent");
  const AXElementRef* parent = value ? value->get<AXElementRef>() : nullptr;
  if (!parent || !*parent) return nullptr;
  (*parent)->setMessagingTimeout(kElementTimeout);
  return *parent;
}

std::string joined(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& key : keys) out += (out.empty() ? "" : ",") + key;
  return out;
}

// No attribute takes the selection: the element's pick or press action, unverified.
Value selectByAction(const AXOpDeps& deps, const AXTarget& target) {
  const std::vector<std::string> actions = axActionNames(*target.el);
  for (const char* action : {"AXPick", "AXPress"}) {
    if (std::find(actions.begin(), actions.end(), action) == actions.end()) continue;
    checkDeadline(deps.desktop.clock, target, "select");
    axCheck(target.el->performAction(action), "select", target.ref);
    return targetResult(target);
  }
  throw HelperError::failed(target.ref + " (" + safeRole(target.role) + ") can't be selected")
      .withReason(Reason::actionNotSupported);
}

}  // namespace

Value axSelect(const AXOpDeps& deps, const AXTarget& target) {
  const std::string subrole = axSubrole(*target.el);
  refuseIf(windowControlRefusal(subrole, target.ref));
  // Selecting a password field would put the agent's focus in it, as a click would.
  if (isSecureField(target.role, subrole)) {
    throw HelperError::failed(target.ref + " is a password field; ask the user to do this step.")
        .withReason(Reason::secureFieldRefused);
  }
  const AXElementRef parent = parentOf(target.el);

  // Where the write goes, and the element whose selection attributes the fingerprint reads.
  std::string attribute;
  AXElementRef writeTo;
  AXValue written;
  if (isSettable(*target.el, "AXSelected")) {
    attribute = "AXSelected";
    writeTo = target.el;
    written = true;
  } else if (parent && isSettable(*parent, "AXSelectedRows")) {
    attribute = "AXSelectedRows";
    writeTo = parent;
    written = AXValue::Array{target.el};
  } else if (parent && isSettable(*parent, "AXSelectedChildren")) {
    attribute = "AXSelectedChildren";
    writeTo = parent;
    written = AXValue::Array{target.el};
  } else {
    return selectByAction(deps, target);
  }

  orv::desktop::Clock& clock = deps.desktop.clock;
  const AXElementRef container = writeTo == target.el ? selectionContainer(target.el) : parent;
  const auto sample = [&] {
    return selectionFingerprint(deps.desktop.accessibility, target.el, container,
                                target.app.instance);
  };
  std::vector<Fingerprint> baseline = {sample()};
  clock.sleepFor(kBaselineGap);
  baseline.push_back(sample());
  const bool wasSelected = isSelectedNow(target.el, container);

  checkDeadline(clock, target, "select");
  axCheck(writeTo->setAttribute(attribute, written), "select", target.ref);

  clock.sleepFor(kFirstLook);
  std::vector<std::string> changed = changedKeys(baseline, sample());
  if (changed.empty()) {
    // Some apps show a selection only a little later.
    clock.sleepFor(kSecondLook);
    changed = changedKeys(baseline, sample());
  }
  logErr("ax_select: changed keys [" + joined(changed) + "], was selected " +
         (wasSelected ? "true" : "false"));

  Value out = targetResult(target);
  switch (selectOutcome(changed, wasSelected)) {
    case SelectOutcome::changed: {
      Value keys = Value::array();
      for (const std::string& key : changed) keys.push_back(key);
      out["select_changed"] = keys;
      return out;
    }
    case SelectOutcome::alreadySelected:
      out["already_selected"] = true;
      return out;
    case SelectOutcome::ignored:
      break;
  }
  throw HelperError::failed(selectIgnoredText(target.ref, target.role))
      .withReason(Reason::selectionUnchanged);
}

Value doAXSelect(const AXOpDeps& deps, const ElementRequest& request, const OpContext& ctx) {
  return withAXTarget(deps, request, ctx, /*allowPseudo=*/false,
                      [&](const AXTarget& target) { return axSelect(deps, target); });
}

}  // namespace pilotd
