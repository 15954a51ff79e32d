// The request service's self-test members.
#include "pilotd/self_tests/service_members.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "pilotd/core/abort_checks.h"
#include "pilotd/core/screen_lock.h"
#include "pilotd/core/self_test_cases.h"
#include "pilotd/self_tests/member_row.h"
#include "pilotd/core/window_state.h"
#include "pilotd/service/request_route.h"

namespace pilotd {

using orv::json::Value;
namespace st = selftest;

// Each case is parsed as a whole request envelope of its own, so the answer comes from the rule
// applied to a full request.
Value fenceVerdict(const Value& request) {
  return {{"drains", st::answerEach(st::objectCases(request, "cases"), [](const Value* c) {
             return clearWaitsForAgentQueues(RequestEnvelope::fromJSON(*c));
           })}};
}

Value lockVerdict(const Value& request) {
  const Value locked = st::answerEach(st::objectCases(request, "cases"), [](const Value* c) {
    Value session = Value::object();
    // A key is set only when the case gives a boolean, so a test can tell an absent key from a
    // false one: {"locked": true} leaves the console key out.
    if (const auto v = orv::json::getBool(*c, "locked")) session["CGSSessionScreenIsLocked"] = *v;
    if (const auto v = orv::json::getBool(*c, "on_console")) session["kCGSSessionOnConsoleKey"] = *v;
    const auto front = orv::json::getString(*c, "front");
    // A case without `front` passes null, while an empty string still passes a pointer. Both
    // pointers refer to locals and hold only for this call.
    return sessionLocked(&session, front ? &*front : nullptr);
  });
  const Value noWindow =
      st::answerEach(st::numberCases(request, "nowindow"), [](const st::NumberCase& c) {
        // A case of the wrong length answers "" instead of being skipped, so it still has its own
        // entry.
        if (c.size() != 3) return std::string();
        return std::string(rawValue(noWindowReason(c[0] != 0, c[1] != 0, c[2] != 0)));
      });
  const HelperError& error = screenLockedError();
  return {{"locked", locked}, {"error", {error.code, error.text}}, {"nowindow", noWindow}};
}

Value fgSpin(const AbortState& abortState, orv::desktop::Clock& clock, const Value& request) {
  // 25000 becomes 10000 and -5 becomes 0; at 0 the loop has nothing to wait for.
  const auto ms = std::clamp<std::int64_t>(st::intOr(request, "ms", 2000), 0, 10000);
  const auto end = clock.now() + std::chrono::milliseconds(ms);
  while (clock.now() < end) {
    // The return value is not used, so an abort can end the wait only by throwing, and `completed`
    // is then never returned.
    checkAbort(abortState);
    clock.sleepFor(std::chrono::milliseconds(10));
  }
  return {{"completed", true}, {"fg_tag", abortState.currentFgTag()}};
}

void registerServiceMembers(HelperContext& context) {
  const auto add = [&context](const char* name, ForegroundHandler run) {
    addMember(context, name, std::move(run));
  };
  add("fence_verdict", fenceVerdict);
  add("lock_verdict", lockVerdict);
  // The handler keeps this pointer, so the context must outlive it. `abortState` is dereferenced
  // when the op runs, not at registration.
  HelperContext* c = &context;
  add("fg_spin", [c](const Value& request) {
    return fgSpin(*c->abortState, c->desktop.clock, request);
  });
}

}  // namespace pilotd
