// The element road's self-test members.
#include "pilotd/self_tests/element_members.h"

#include <memory>
#include <string>
#include <vector>

#include "pilotd/accessibility/ax_target.h"
#include "pilotd/accessibility/menu_bar.h"
#include "pilotd/confinement/background_target.h"
#include "pilotd/core/ax_attr.h"
#include "pilotd/core/op_context.h"
#include "pilotd/core/self_test_cases.h"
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

}  // namespace

Value systemMenuVerdict(const AXOpDeps& deps, const Value& request) {
  const OpContext ctx(request);
  ctx.requireAccessibility(deps.abortState, deps.desktop.grants);
  const auto app = findRunningTarget(deps.desktop, st::stringOr(request, "app", ""));
  if (!app) throw HelperError::failed("app not running");

  const AXElementRef application = applicationElement(deps.desktop.accessibility, app->instance);
  std::optional<orv::desktop::AXValue> menuBar;
  if (application) {
    application->setMessagingTimeout(kElementTimeout);
    menuBar = axAttr(*application, "AXMenuBar");
  }
  const AXElementRef* bar = menuBar ? menuBar->get<AXElementRef>() : nullptr;
  if (bar == nullptr || !*bar) throw HelperError::failed("no menu bar");

  std::vector<AXElementRef> items = axChildren(**bar);
  if (items.size() > kMenusJudged) items.resize(kMenusJudged);
  std::string appleMenuCode;
  if (!items.empty()) {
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

void registerElementMembers(HelperContext& context) {
  auto policy =
      std::make_shared<ConfinementPolicy>(context.desktop, context.hub, context.currentAllowed);
  // The element check reads no snapshot; the member's store stays empty.
  auto store = std::make_shared<SnapshotStore>();
  HelperContext* c = &context;
  addMember(context, "system_menu_verdict", [c, policy, store](const Value& request) {
    return systemMenuVerdict({c->desktop, *policy, *c->tripwire, *c->browsers, *c->abortState,
                              c->pidLocks, *store},
                             request);
  });
}

}  // namespace pilotd
