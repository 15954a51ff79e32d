// The typing rules' self-test member.
#include "pilotd/self_tests/typing_members.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "pilotd/accessibility/set_value_rules.h"
#include "pilotd/accessibility/snapshot_text.h"
#include "pilotd/core/self_test_cases.h"
#include "pilotd/self_tests/member_row.h"

namespace pilotd {

using orv::json::Value;
namespace st = selftest;

namespace {

// The ref and app name the members' refusal texts use.
constexpr std::string_view kRef = "s1:e1";
constexpr std::string_view kAppName = "browser";

// A stage: an integer of the `int` the rule takes.
std::optional<int> stageOf(const Value& v) {
  const auto n = orv::json::asInt(v);
  // The range is tested on the wider integer before the cast, so a stage such as 2147483648 gives
  // no value instead of a changed number. The empty test comes first because the other two
  // dereference the result.
  if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(*n);
}

// One look at a field: stage, prefix, expected, the value read (a string, or anything
// else for none), the selection's location (an integer, or anything else for none) and
// length, the caret. "bad" when a value that must have its type has another.
std::string typeCheckOf(const Value& c) {
  // The exact length is checked before any indexing, so the fixed positions 0 to 6 below all
  // exist.
  if (c.size() != 7) return "bad";
  const auto stage = stageOf(c[0]);
  const auto length = orv::json::asInt(c[5]);
  const auto caret = orv::json::asInt(c[6]);
  // Positions 3 and 4 are left out of this test because another type there means "none". The
  // length at 5 is still required when there is no location: [0, "a", "b", null, null, 0, 1]
  // passes, with neither a value nor a selection.
  if (!stage || !c[1].is_string() || !c[2].is_string() || !length || !caret) return "bad";
  std::optional<std::string> value;
  if (c[3].is_string()) value = c[3].get<std::string>();
  std::optional<orv::desktop::Range> selection;
  // The location alone decides whether there is a selection; without one the length already read
  // goes unused.
  if (const auto location = orv::json::asInt(c[4]))
    selection = orv::desktop::Range{.location = *location, .length = *length};
  return std::string(rawValue(typeCheck(*stage, c[1].get<std::string>(), c[2].get<std::string>(),
                                        value, selection, *caret)));
}

}  // namespace

// Builds the reply from the prefix, then adds a key for each case list that passes its type test.
// A list that fails leaves its key out of the reply, so a caller can tell it from one that was
// answered.
Value textVerdict(const Value& request) {
  Value reply = {
      {"prefix", commonPrefix(st::stringOr(request, "a", ""), st::stringOr(request, "b", ""))}};
  if (st::holdsCases(request, "chunks", st::isString)) {
    reply["chunks"] = st::answerEach(st::strings(request, "chunks"), [](const std::string& text) {
      return typeChunks(text, kTypeAnimationMaxChunks);
    });
  }
  if (st::holdsCases(request, "checks", st::isList)) {
    reply["checks"] = st::answerEach(st::listCases(request, "checks"),
                                     [](const Value* c) { return typeCheckOf(*c); });
  }
  if (st::holdsCases(request, "mismatch", st::isNumberList)) {
    reply["mismatch"] =
        st::answerEach(st::numberCases(request, "mismatch"), [](const st::NumberCase& c) {
          // The size test short-circuits, so a case without exactly two numbers answers false and
          // is never indexed out of range.
          return c.size() == 2 && typeMismatchSetsValue(c[0], c[1]);
        });
  }
  return reply;
}

// Missing strings count as empty and a missing address_field as false. The policy is fetched on
// every call, so the answer follows the one held at that moment.
Value setValueVerdict(const CurrentURLPolicy& policy, const Value& request) {
  const std::string role = st::stringOr(request, "role", "");
  const std::string subrole = st::stringOr(request, "subrole", "");
  const std::optional<HelperError> refusal =
      setValueRefusal(st::stringOr(request, "text", ""), kRef, role, subrole,
                      st::boolOr(request, "address_field", false), kAppName, policy.get());
  // Code and reason are empty strings when nothing is refused, while secure comes from the role
  // and subrole alone, whatever the refusal.
  return {{"refused", refusal.has_value()},
          {"code", refusal ? refusal->code : ""},
          {"reason", refusal ? refusal->reason : ""},
          {"secure", isSecureField(role, subrole)}};
}

Value setValueReadbackVerdict(const Value& request) {
  const std::string text = st::stringOr(request, "text", "");
  const std::string role = st::stringOr(request, "role", "");
  // Kept optional so that a missing read-back stays distinct from an empty string that was read.
  const std::optional<std::string> readBack = orv::json::getString(request, "read_back");
  const SetValueReadBack verdict =
      setValueReadBack(text, readBack, orv::json::getNumber(request, "read_back_number"), role,
                       st::boolOr(request, "address_field", false));
  // Only the textual read-back goes into the error; read_back_number affects the verdict alone.
  const HelperError error = valueNotAppliedError(kRef, role, text, readBack);
  return {{"verdict", std::string(rawValue(verdict))},
          {"code", error.code},
          {"reason", error.reason},
          {"error", error.text}};
}

void registerTypingMembers(HelperContext& context) {
  addMember(context, "text_verdict", textVerdict);
  // The lambda copies this pointer, not the local variable, so it stays usable after this function
  // returns. The context must outlive the registered row.
  const CurrentURLPolicy* policy = &context.currentURLPolicy;
  addMember(context, "set_value_verdict",
            [policy](const Value& request) { return setValueVerdict(*policy, request); });
  addMember(context, "set_value_readback_verdict", setValueReadbackVerdict);
}

}  // namespace pilotd
