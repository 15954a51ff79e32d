// The element road's self-test members.
#include "pilotd/self_tests/element_members.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "pilotd/accessibility/ax_target.h"
#include "pilotd/accessibility/menu_bar.h"
#include "pilotd/accessibility/selection_fingerprint.h"
#include "pilotd/accessibility/snapshot_text.h"
#include "pilotd/confinement/background_target.h"
#include "pilotd/confinement/confinement_errors.h"
#include "pilotd/core/ax_attr.h"
#include "pilotd/core/op_context.h"
#include "pilotd/core/self_test_cases.h"
#include "pilotd/core/window_helpers.h"
#include "pilotd/core/window_state.h"
#include "pilotd/self_tests/member_row.h"

namespace pilotd {

using orv::desktop::AXElementRef;
using orv::json::Value;
namespace st = selftest;

namespace {

// The ref the element check names in its refusals.
constexpr std::string_view kAppleMenuRef = "apple-menu";
// Menu-bar items judged.
constexpr std::size_t kMenusJudged = 3;
// The probe's search for an element of a role: how many elements it looks at, and how
// long each may keep it waiting.
constexpr std::size_t kProbeSearchLimit = 400;
constexpr float kProbeTimeout = 0.25F;
// Samples the probe takes unless asked for another number.
constexpr std::int64_t kProbeSamples = 3;

// None covers both a role that cannot be read and one that is not a string. The string is copied
// out because `s` points into the local `role`.
std::optional<std::string> roleOf(const orv::desktop::AXElement& el) {
  const std::optional<orv::desktop::AXValue> role = axAttr(el, "AXRole");
  const std::string* s = role ? role->get<std::string>() : nullptr;
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

// Breadth first from the window, which is never the match itself.
AXElementRef firstOfRole(const AXElementRef& window, const std::string& role) {
  std::deque<AXElementRef> queue = {window};
  // Counts the elements put in the queue over the whole search, not those waiting in it, and
  // starts at 1 for the window itself. Taking an element out does not make room for another.
  std::size_t queued = 1;
  for (std::size_t visited = 0; !queue.empty() && visited < kProbeSearchLimit; ++visited) {
    // The reference is moved out before the pop, which destroys the queue's front entry.
    const AXElementRef el = std::move(queue.front());
    queue.pop_front();
    // Set before the role and the children are read, so that an app that does not answer holds up
    // those reads for a bounded time.
    el->setMessagingTimeout(kProbeTimeout);
    // The window is excluded by identity, not by role, so a nested element with the window's own
    // role can still match.
    if (el != window && roleOf(*el) == role) return el;
    for (AXElementRef& child : axChildren(*el)) {
      // Stops adding children but not the search: those already queued are still judged. With a
      // window of 500 children, the first 399 are queued and the rest, with whatever lies below
      // them, are not seen.
      if (queued >= kProbeSearchLimit) break;
      queue.push_back(std::move(child));
      ++queued;
    }
  }
  return nullptr;
}

// The app's focused element when it has one, else the window.
AXElementRef focusedOr(const AXOpDeps& deps, const orv::desktop::RunningApp& app,
                       const AXElementRef& window) {
  const AXElementRef application = applicationElement(deps.desktop.accessibility, app.instance);
  if (!application) return window;
  application->setMessagingTimeout(kProbeTimeout);
  const std::optional<orv::desktop::AXValue> focused = axAttr(*application, "AXFocusedUIElement");
  const AXElementRef* el = focused ? focused->get<AXElementRef>() : nullptr;
  // Falls back to the window when the attribute is missing, is not an element or holds a null
  // reference, so the result is non-null whenever `window` is.
  return el != nullptr && *el ? *el : window;
}

}  // namespace

Value systemMenuVerdict(const AXOpDeps& deps, const Value& request) {
  const OpContext ctx(request);
  // The abort and Accessibility checks come before the app lookup, so their errors win over "app
  // not running".
  ctx.requireAccessibility(deps.abortState, deps.desktop.grants);
  const auto app = findRunningTarget(deps.desktop, st::stringOr(request, "app", ""));
  if (!app) throw HelperError::failed("app not running");

  const AXElementRef application = applicationElement(deps.desktop.accessibility, app->instance);
  std::optional<orv::desktop::AXValue> menuBar;
  // Without an application element `menuBar` stays empty, and the request ends in the same "no
  // menu bar" error as an app that has none.
  if (application) {
    application->setMessagingTimeout(kElementTimeout);
    menuBar = axAttr(*application, "AXMenuBar");
  }
  const AXElementRef* bar = menuBar ? menuBar->get<AXElementRef>() : nullptr;
  if (bar == nullptr || !*bar) throw HelperError::failed("no menu bar");

  std::vector<AXElementRef> items = axChildren(**bar);
  // Shrinks the list and does not pad it: an app with two menus gets two answers.
  if (items.size() > kMenusJudged) items.resize(kMenusJudged);
  std::string appleMenuCode;
  if (!items.empty()) {
    // A refusal is the result being measured here, so its code goes into the reply instead of
    // failing the op. Other kinds of exception still pass through. The target that the check
    // returns is not needed.
    try {
      checkedTarget(deps, items.front(), kAppleMenuRef, app->instance, ctx,
                    elementOpDeadline(deps.desktop.clock));
    } catch (const HelperError& e) {
      appleMenuCode = e.code;
    }
  }
  return {{"system", st::answerEach(items, [](const AXElementRef& item) {
             return inSystemMenus(item);
           })},
          {"apple_menu_code", appleMenuCode},
          {"actor_tag", ctx.tag()}};
}

Value selectFingerprintProbe(const AXOpDeps& deps, const Value& request) {
  if (!deps.desktop.grants.accessibilityTrusted())
    throw HelperError::failed("Accessibility is not granted");
  const auto app = findRunningTarget(deps.desktop, st::stringOr(request, "app", ""));
  if (!app) throw HelperError::failed("app not running");
  // The denial is judged before `enableAppAX`, so a denied app is refused before this probe does
  // anything to its accessibility.
  if (deps.rules.isDenied(*app, /*keyboard=*/false)) throw deniedError(*app);

  enableAppAX(deps.desktop, deps.browsers, *app);
  const AXElementRef window = appWindow(deps.desktop, *app, 0);
  if (!window) throw noWindowError(deps.desktop, *app, app->localizedName.value_or("the app"));

  const std::string targetRole = st::stringOr(request, "target_role", "");
  AXElementRef target;
  // An empty `target_role` counts as a missing one. A role that was asked for but not found is an
  // error and does not fall back to the focused element.
  if (targetRole.empty()) {
    target = focusedOr(deps, *app, window);
  } else {
    target = firstOfRole(window, targetRole);
    if (!target) throw HelperError::failed("no " + safeRole(targetRole) + " in the main window");
  }
  Value reply =
      selectionFingerprintProbe(deps.desktop.accessibility, deps.desktop.clock, target,
                                app->instance, st::intOr(request, "samples", kProbeSamples));
  // The role is read from the element after the sampling, not taken from the request, and becomes
  // "" if it can no longer be read.
  const std::optional<std::string> role = roleOf(*target);
  reply["target_role"] = role ? safeRole(*role) : std::string();
  return reply;
}

void registerElementMembers(HelperContext& context) {
  // Both handlers share this one set of rules and one store. Their captured shared pointers keep
  // the two objects alive after this function returns.
  auto rules = std::make_shared<ConfinementRules>(context.desktop, context.hub);
  // The element check reads no snapshot; the member's store stays empty.
  auto store = std::make_shared<SnapshotStore>();
  HelperContext* c = &context;
  // The dependencies are put together anew for every request. The tripwire, browsers and abort
  // state are dereferenced at that point, so they must be set by the time the op runs, not at
  // registration.
  addMember(context, "system_menu_verdict", [c, rules, store](const Value& request) {
    return systemMenuVerdict(
        {c->desktop, *rules, *c->tripwire, *c->browsers, *c->abortState, c->pidLocks, *store},
        request);
  });
  addMember(context, "select_fingerprint_probe", [c, rules, store](const Value& request) {
    return selectFingerprintProbe(
        {c->desktop, *rules, *c->tripwire, *c->browsers, *c->abortState, c->pidLocks, *store},
        request);
  });
}

}  // namespace pilotd
