// The pressing rules' self-test members.
#include "pilotd/self_tests/press_members.h"

#include <optional>
#include <string>
#include <vector>

#include "pilotd/accessibility/ax_node.h"
#include "pilotd/accessibility/press_rules.h"
#include "pilotd/accessibility/pseudo_actions.h"
#include "pilotd/accessibility/selection_fingerprint.h"
#include "pilotd/confinement/helper_windows.h"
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
  // The match is exact and case-sensitive: "Increment" falls through and becomes a custom action
  // of that name.
  if (word == "increment") return AXPseudo::increment();
  if (word == "decrement") return AXPseudo::decrement();
  if (word == "close popover") return AXPseudo::closePopover();
  return AXPseudo::custom(word);
}

// A fingerprint: a dictionary whose every value is a string; none otherwise.
std::optional<Fingerprint> fingerprintOf(const Value* v) {
  if (v == nullptr || !v->is_object()) return std::nullopt;
  Fingerprint fingerprint;
  for (const auto& [key, text] : v->items()) {
    // One value that is not a string discards the whole fingerprint, not just its key, so a
    // half-read sample is never compared.
    if (!text.is_string()) return std::nullopt;
    fingerprint[key] = text.get<std::string>();
  }
  return fingerprint;
}

// A select case's baseline: a list of fingerprints, or empty when it is not one.
std::vector<Fingerprint> baselineOf(const Value& selectCase) {
  const Value* list = orv::json::find(selectCase, "baseline");
  if (list == nullptr || !list->is_array()) return {};
  std::vector<Fingerprint> baseline;
  for (const Value& sample : *list) {
    auto fingerprint = fingerprintOf(&sample);
    // A single bad sample empties the whole baseline, dropping the good samples already collected,
    // so the case is judged as if it had no baseline.
    if (!fingerprint) return {};
    baseline.push_back(std::move(*fingerprint));
  }
  return baseline;
}

// A frame written as four numbers (x, y, width, height).
orv::desktop::Rect frameAt(const st::NumberCase& c, std::size_t first) {
  // Nothing here checks the length: the caller must make sure that four numbers exist from `first`
  // on.
  return {{c[first], c[first + 1]}, {c[first + 2], c[first + 3]}};
}

}  // namespace

Value axFallbackVerdict(const Value& request) {
  const auto press = [](const std::vector<std::string>& c) {
    // The size test comes first and short-circuits, so a case with too few strings answers false
    // and no missing element is read.
    return c.size() == 3 && pressFallbackOK(c[0], c[1], c[2] == "parent");
  };
  const auto select = [](const Value* c) {
    // A missing or malformed "after" counts as an empty fingerprint, so the baseline's keys show
    // up as changed: baseline {"a": "1"} with after {"a": 2} reports "a".
    const std::vector<std::string> changed = changedKeys(
        baselineOf(*c), fingerprintOf(orv::json::find(*c, "after")).value_or(Fingerprint{}));
    // "was" tells whether the element was selected before the write. It matters when no key
    // changed: true gives "already_selected", false gives "ignored".
    return Value{{"outcome", rawValue(selectOutcome(changed, st::boolOr(*c, "was", false)))},
                 {"changed", changed}};
  };
  const auto recorder = [](const std::vector<std::string>& c) {
    return c.size() == 3 && isRecorder(c[0], c[1], c[2]);
  };
  const auto inside = [](const st::NumberCase& c) {
    // The child's frame starts at index 0 and the parent's at 4. The rule allows one point of
    // overhang: in a 100 by 100 parent at the origin, a 5 by 5 child at 96 ends at 101 and passes,
    // while one at 97 ends at 102 and fails.
    return c.size() == 8 && childInside(frameAt(c, 0), frameAt(c, 4));
  };
  return {{"press", st::answerEach(st::stringCases(request, "press"), press)},
          {"select", st::answerEach(st::objectCases(request, "select"), select)},
          {"recorder", st::answerEach(st::stringCases(request, "recorder"), recorder)},
          {"inside", st::answerEach(st::numberCases(request, "inside"), inside)}};
}

Value backgroundHintVerdict(const Value& request) {
  const std::string ref = st::stringOr(request, "ref", std::string(kRef));
  const std::string role = st::stringOr(request, "role", "AXButton");
  // An "actions" list holding anything but strings is read as empty, so the text then says that
  // the element has no accessibility actions.
  return {{"press_text", pressUnsupportedText(ref, role, st::strings(request, "actions"))},
          {"select_text", selectIgnoredText(ref, role)}};
}

Value windowControlVerdict(const Value& request) {
  const std::string role = st::stringOr(request, "role", "AXButton");
  const std::string subrole = st::stringOr(request, "subrole", "");
  // The refusal depends on the subrole alone; role and label only shape the snapshot line. A
  // checkbox without a subrole is therefore not refused, whatever its label.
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

  // The two press keys are added only when a press is asked for, so their absence differs from an
  // empty action, which means that the press was refused or found nothing to perform.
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
  addMember(context, "ax_fallback_verdict", axFallbackVerdict);
  addMember(context, "background_hint_verdict", backgroundHintVerdict);
}

}  // namespace pilotd
