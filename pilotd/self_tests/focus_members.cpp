// The focus rules' self-test members.
#include "pilotd/self_tests/focus_members.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "pilotd/confinement/focus_restore.h"
#include "pilotd/confinement/launch_guard.h"
#include "pilotd/confinement/tripwire_rules.h"
#include "pilotd/confinement/user_input_record.h"
#include "pilotd/core/monitor_state.h"
#include "pilotd/core/self_test_cases.h"
#include "pilotd/self_tests/member_row.h"

namespace pilotd {

using orv::json::Value;
namespace st = selftest;

namespace {

// Where a click landed, by its raw value; any number but 0, 1 and 2 is `other`.
ClickTarget clickTargetOf(double raw) {
  // The comparison is exact, so 1.5 is `other`, not rounded to a target.
  if (raw == 1) return ClickTarget::target;
  if (raw == 2) return ClickTarget::dock;
  return ClickTarget::other;
}

// The clicks of a consent case: each exactly two numbers (offset, where); others are
// passed over one by one.
std::vector<ClickSeen> clicksOf(const Value& consentCase) {
  std::vector<ClickSeen> clicks;
  const Value* list = orv::json::find(consentCase, "clicks");
  // A missing or malformed list means no clicks, not a malformed case: the consent is then judged
  // on `cmd_tab` alone.
  if (list == nullptr || !list->is_array()) return clicks;
  for (const Value& click : *list) {
    const auto n = st::numberCase(click);
    // The size is checked before the indexing. In [[0.5, 1], [2], [0.1, 2, 3]] the first entry
    // alone is kept, as a click on the target at offset 0.5.
    if (n && n->size() == 2) clicks.push_back({(*n)[0], clickTargetOf((*n)[1])});
  }
  return clicks;
}

// A case's pid that may be absent: none for 0 or less. The outer none marks a number
// that is no 32-bit integer, which makes the case malformed.
std::optional<std::optional<pid_t>> optionalPidOf(double x) {
  // 300 gives the pid 300, 0 gives a present outer value holding none, and 1.5 gives an outer
  // none. Callers must test the outer level for malformed input and hand the inner one to the
  // rule.
  const auto pid = st::int32Of(x);
  if (!pid) return std::nullopt;
  return st::optionalPid(*pid);
}

// The tripwire window a case names by its index: 0 active, 1 report only, 2 expired.
std::optional<TripwireWindow> windowAt(double index) {
  // The position in this array is the index that requests use, so reordering the entries changes
  // the meaning of existing cases.
  static constexpr std::array kWindows = {TripwireWindow::active, TripwireWindow::reportOnly,
                                          TripwireWindow::expired};
  const auto i = st::int32Of(index);
  // The sign is checked before the cast to an unsigned index, where a negative number would turn
  // into a huge one. An index of 3 gives none.
  if (!i || *i < 0 || *i >= static_cast<int>(kWindows.size())) return std::nullopt;
  return kWindows[static_cast<std::size_t>(*i)];
}

// Any number but 0 counts as true, -1 and 0.5 included.
bool truth(double x) { return x != 0; }

}  // namespace

// The seven lists are judged independently, each by its own rule, and answered under the key they
// were read from. A malformed number case gets an answer instead of failing the op, so one bad
// case does not hide the others.
Value focusGuardVerdict(const Value& request) {
  const auto restore = [](const st::NumberCase& c) {
    if (c.size() != 4) return false;
    const auto front = optionalPidOf(c[0]);
    const auto target = st::int32Of(c[1]);
    const auto previous = optionalPidOf(c[2]);
    // Tests the outer optionals alone: a front or previous pid of 0 is a valid "none" and goes on
    // to the rule. The target has no such form, so its 0 is passed on as a number.
    if (!front || !target || !previous) return false;
    return shouldRestoreFocus(*front, *target, *previous, truth(c[3]));
  };
  const auto consent = [](const Value* c) {
    // An absent `cmd_tab` stays absent and is not read as time 0.
    return userConsented(clicksOf(*c), orv::json::getNumber(*c, "cmd_tab"));
  };
  const auto active = [](const st::NumberCase& c) {
    // The second number goes through `optionalTime` because a case made of plain numbers has no
    // null to mark a missing time.
    return c.size() == 2 && launchGuardActive(c[0], st::optionalTime(c[1]));
  };
  const auto settle = [](const st::NumberCase& c) {
    return c.size() == 2 && restoreInFlight(truth(c[0]), st::optionalTime(c[1]));
  };
  const auto available = [](const st::NumberCase& c) {
    if (c.size() != 2) return false;
    const auto claimedBy = optionalPidOf(c[0]);
    const auto pid = st::int32Of(c[1]);
    return claimedBy && pid && cmdTabAvailable(*claimedBy, *pid);
  };
  // Three kinds of answer share one number: -1 for a malformed case, 0 when no claim results,
  // otherwise the pid holding the claim. The return type is spelled out because the branches
  // return different integer types.
  const auto claimAfter = [](const st::NumberCase& c) -> std::int64_t {
    if (c.size() != 2 && c.size() != 3) return -1;
    const auto claimedBy = optionalPidOf(c[0]);
    const auto pid = st::int32Of(c[1]);
    if (!claimedBy || !pid) return -1;
    // The case's length tells whether there was a Cmd-Tab: {0, 300} has none, while {0, 300, 1.5}
    // has one with the value 1.5.
    const std::optional<double> cmdTab = c.size() == 3 ? std::optional(c[2]) : std::nullopt;
    return cmdTabClaim(*claimedBy, *pid, cmdTab).value_or(0);
  };
  const auto dedupe = [](double sinceLast) {
    return restoreAlreadyRequested(st::optionalTime(sinceLast));
  };
  return {{"restore", st::answerEach(st::numberCases(request, "restore"), restore)},
          {"consent", st::answerEach(st::objectCases(request, "consent"), consent)},
          {"active", st::answerEach(st::numberCases(request, "active"), active)},
          {"settle", st::answerEach(st::numberCases(request, "settle"), settle)},
          {"cmd_tab_claim", st::answerEach(st::numberCases(request, "cmd_tab_claim"), available)},
          {"claim_after", st::answerEach(st::numberCases(request, "claim_after"), claimAfter)},
          {"dedupe", st::answerEach(st::numbers(request, "dedupe"), dedupe)}};
}

Value activationVerdict(const Value& request) {
  // Malformed cases answer differently by list: false here and in `user_front`, an empty string in
  // `windows` and "bad" in `restores`. In the lists that answer false, a malformed case looks the
  // same as a negative verdict.
  const auto reported = [](const st::NumberCase& c) {
    return c.size() == 5 && activationUnexplained(truth(c[0]), c[1], truth(c[2]), c[3], c[4]);
  };
  const auto window = [](const st::NumberCase& c) {
    if (c.size() != 3) return std::string();
    return std::string(
        tripwireWindowName(tripwireWindow(c[0], truth(c[1]), st::optionalTime(c[2]))));
  };
  const auto restores = [](const st::NumberCase& c) {
    if (c.size() != 4) return std::string("bad");
    const auto recent = st::int32Of(c[0]);
    const auto in = windowAt(c[3]);
    if (!recent || !in) return std::string("bad");
    // The rule returns a reason to skip, so having none means that the focus is restored, which is
    // written as "restore".
    return tripwireSkipReason(*recent, truth(c[1]), truth(c[2]), *in).value_or("restore");
  };
  const auto userFront = [](const st::NumberCase& c) {
    if (c.size() != 4) return false;
    const auto in = windowAt(c[3]);
    // A window index out of range answers false before the rule is asked.
    return in && tripwireIsUserFront(truth(c[0]), truth(c[1]), truth(c[2]), *in);
  };
  const std::string appName = st::stringOr(request, "app_name", "Chess");
  Value modes = Value::array();
  Value takeoverModes = Value::array();
  // Goes through the four combinations in a fixed order, so entry i of `modes` and entry i of
  // `takeover_modes` describe the same pair of flags. The second entry of both, for example, is
  // for started without the second flag.
  for (const auto& [started, second] : {std::pair{true, true}, std::pair{true, false},
                                        std::pair{false, true}, std::pair{false, false}}) {
    modes.push_back(focusGuardMode(started, second));
    takeoverModes.push_back(takeoverModeName(started, second));
  }
  // The two notes use the same app name and differ in the flag alone, so a caller can compare both
  // wordings from one request.
  return {{"reported", st::answerEach(st::numberCases(request, "cases"), reported)},
          {"windows", st::answerEach(st::numberCases(request, "windows"), window)},
          {"restores", st::answerEach(st::numberCases(request, "restores"), restores)},
          {"user_front", st::answerEach(st::numberCases(request, "user_front"), userFront)},
          {"note", tripwireNoteText(appName, true)},
          {"note_kept", tripwireNoteText(appName, false)},
          {"modes", modes},
          {"takeover_modes", takeoverModes}};
}

void registerFocusMembers(HelperContext& context) {
  // Both verdicts depend on nothing but their request, so the functions are registered as they
  // are, without capturing the context.
  addMember(context, "focus_guard_verdict", focusGuardVerdict);
  addMember(context, "activation_verdict", activationVerdict);
}

}  // namespace pilotd
