// The pressing rules' self-test members.
#include "pilotd/self_tests/press_members.h"

#include <optional>
#include <string>
#include <vector>

#include "pilotd/accessibility/ax_node.h"
#include "pilotd/accessibility/press_rules.h"
#include "pilotd/accessibility/pseudo_actions.h"
#include "pilotd/core/self_test_cases.h"
#include "pilotd/self_tests/member_row.h"

namespace pilotd {

using orv::json::Value;
namespace st = selftest;

namespace {

// The ref the members' refusal texts name.
constexpr std::string_view kRef = "s1:e1";

// The pseudo action a `press` word names: the three fixed ones by their words, else a
// custom action of that name.
AXPseudo pressedPseudo(const std::string& word) {
  if (word == "increment") return AXPseudo::increment();
  if (word == "decrement") return AXPseudo::decrement();
  if (word == "close popover") return AXPseudo::closePopover();
  return AXPseudo::custom(word);
}

}  // namespace

Value windowControlVerdict(const Value& request) {
  const std::string role = st::stringOr(request, "role", "AXButton");
  const std::string subrole = st::stringOr(request, "subrole", "");
  const auto refusal = windowControlRefusal(subrole, kRef);
  const AXNode node = makeAXNode(role, subrole, st::stringOr(request, "label", ""), "",
                                 std::nullopt, "", false, false, false);
  return {{"refused", refusal.has_value()},
          {"code", refusal ? refusal->code : ""},
          {"reason", refusal ? refusal->reason : ""},
          {"window_control",
           refusal && refusal->text.find("WINDOW_CONTROL:") != std::string::npos},
          {"line", describe(node)}};
}

Value pseudoVerdict(const Value& request) {
  const std::string role = st::stringOr(request, "role", "");
  const std::string subrole = st::stringOr(request, "subrole", "");
  const bool browser = st::boolOr(request, "browser", false);
  const std::vector<std::string> actions = st::strings(request, "actions");

  Value lines = Value::array();
  for (const AXPseudo& pseudo : pseudoActions(actions, role, subrole, browser))
    lines.push_back(pseudoLine(pseudo));
  Value reply = {
      {"lines", lines},
      {"custom_name", customActionName(st::stringOr(request, "action", "")).value_or("")},
      {"allowed", st::answerEach(st::strings(request, "names"),
                                 [](const std::string& name) { return pseudoNameAllowed(name); })}};

  if (const auto press = orv::json::getString(request, "press")) {
    const Value* pressActions = orv::json::find(request, "press_actions");
    const PseudoPressPlan plan = pseudoPressPlan(
        pressedPseudo(*press), st::stringOr(request, "press_role", role), subrole,
        pressActions != nullptr ? st::strings(request, "press_actions") : actions, browser, kRef);
    reply["press_action"] = plan.action.value_or("");
    reply["press_code"] = plan.error ? plan.error->code : "";
  }
  return reply;
}

void registerPressMembers(HelperContext& context) {
  addMember(context, "window_control_verdict", windowControlVerdict);
  addMember(context, "pseudo_verdict", pseudoVerdict);
}

}  // namespace pilotd
