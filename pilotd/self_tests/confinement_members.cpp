// The confinement's self-test members.
#include "pilotd/self_tests/confinement_members.h"

#include <cmath>
#include <optional>
#include <string>

#include "pilotd/confinement/app_lookup.h"
#include "pilotd/confinement/pointer_input.h"
#include "pilotd/confinement/system_overlay.h"
#include "pilotd/core/self_test_cases.h"
#include "pilotd/self_tests/member_row.h"

namespace pilotd {

using orv::json::Value;
namespace desktop = orv::desktop;
namespace st = selftest;

namespace {

// A whole number that fits a signed 64-bit integer.
std::optional<std::int64_t> int64Of(double x) {
  // A double holds 2^63 exactly but not 2^63 - 1, which would round up to it. So the upper bound
  // is exclusive and the lower one inclusive: -2^63 converts, 2^63 is refused.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The range is checked before the cast, because casting a double outside the integer's range is
  // undefined behaviour. 3.0 gives 3, while 3.5, infinity and NaN give none.
  if (!std::isfinite(x) || std::trunc(x) != x || x < -kLimit || x >= kLimit) return std::nullopt;
  return static_cast<std::int64_t>(x);
}

// The pids of a list key; entries that are no 32-bit integer are passed over.
std::unordered_set<pid_t> pidSet(const Value& request, std::string_view key) {
  std::unordered_set<pid_t> pids;
  // A pid listed twice counts once, since the result is a set.
  for (const double x : st::numbers(request, key))
    if (const auto pid = st::int32Of(x)) pids.insert(*pid);
  return pids;
}

}  // namespace

// Keeps the request's order, and the picks in `stackPick` read the list in that order. A dropped
// case leaves no gap, so later windows move up one place.
std::vector<WinInfo> windowCases(const Value& request, std::string_view key,
                                 const std::unordered_set<pid_t>& serverPids) {
  std::vector<WinInfo> windows;
  for (const st::NumberCase& c : st::numberCases(request, key)) {
    if (c.size() != 7) continue;
    const auto pid = st::int32Of(c[0]);
    const auto layer = int64Of(c[1]);
    if (!pid || !layer) continue;
    // The owner's name is filled in for the window server alone; other windows get an empty one.
    // For example, {300, 0, 1, 10, 20, 800, 600} becomes a layer-0 window of pid 300 with origin
    // (10, 20) and size 800 by 600.
    windows.push_back(WinInfo{
        .pid = *pid,
        .owner = serverPids.contains(*pid) ? std::string(kWindowServerOwner) : std::string(),
        .layer = *layer,
        .alpha = c[2],
        .bounds = {{c[3], c[4]}, {c[5], c[6]}}});
  }
  return windows;
}

Value overlayVerdict(const Value& request) {
  const auto frame = st::rectOf(orv::json::find(request, "frame"));
  // An unreadable display falls back to a default rectangle, whereas an unreadable frame stays
  // absent and is passed on as such.
  const auto display = st::rectOf(orv::json::find(request, "display")).value_or(desktop::Rect{});
  return {{"pass_through",
           isOverlayPassThrough(st::stringOr(request, "bundle_id", ""),
                                st::stringOr(request, "bundle_path",
                                             "/System/Library/CoreServices/X.app"),
                                frame, display)}};
}

Value overlayApps(const desktop::Desktop& d) {
  Value apps = Value::array();
  for (const desktop::RunningApp& app : d.workspace.runningApps()) {
    const std::string id = app.bundleId.value_or("");
    if (!overlayBundleIds().contains(id)) continue;
    // One object per running app in a list, not one object keyed by bundle id, so two instances of
    // the same app both show up.
    apps.push_back({{id, isSystemOverlayApp(app, d.bundles)}});
  }
  return {{"overlay_apps", apps}};
}

Value foreignWindowId(const desktop::Desktop& d, const Value& request) {
  const auto app = findRunning(d, st::stringOr(request, "app", ""));
  // When the app is not running, -1 stands in for its pid, so windows of running apps all count as
  // foreign.
  const pid_t pid = app ? app->pid() : -1;
  const auto windows = d.windows.copyWindowInfo(
      desktop::kWindowListOptionOnScreenOnly | desktop::kWindowListExcludeDesktopElements, 0);
  // A window list that cannot be read is treated as an empty one and ends in the answer 0.
  for (const desktop::WindowInfo& w : windows.value_or(std::vector<desktop::WindowInfo>{})) {
    if (!w.layer || w.ownerPid == pid) continue;
    // The first match ends the search. If that window has no number the answer is 0 too, the same
    // as when nothing matches.
    if (*w.layer == 0) return {{"window_id", w.number.value_or(0)}};
  }
  return {{"window_id", 0}};
}

Value stackPick(const desktop::Displays& displays, const Value& request) {
  // The point is resolved first, so a request with a bad point fails before its windows are looked
  // at.
  const desktop::Point at = point(RequestPoint::fromJSON(request), displays);
  const std::vector<WinInfo> windows = windowCases(request, "windows", pidSet(request, "ws_pids"));
  const std::unordered_set<pid_t> skipped = pidSet(request, "skip_pids");
  // Captures `skipped` by reference, which holds because the predicate is used within this
  // function alone.
  const WindowSkip skip = [&skipped](const WinInfo& w) { return skipped.contains(w.pid); };
  std::optional<pid_t> front;
  if (const auto n = orv::json::getNumber(request, "front_pid"))
    if (const auto pid = st::int32Of(*n)) front = st::optionalPid(*pid);
  // In this reply -1 means that no window was picked. The `layer0` pick takes no skip rule, so it
  // can name a pid that the other two pass over.
  return {{"layer0", firstLayer0Pid(windows, at).value_or(-1)},
          {"stack", stackPidsAt(windows, at, skip)},
          {"fallback", stackFallbackPid(windows, at, front, skip).value_or(-1)}};
}

Value moveVerdict(const Value& request) {
  return {{"methods", st::answerEach(st::numberCases(request, "cases"),
                                     [](const st::NumberCase& c) -> std::string {
                                       // Four numbers are the wanted point and the pointer after
                                       // the event; six add the pointer after the warp. {10, 10,
                                       // 12, 10, 10, 10} wants (10, 10), saw (12, 10) after the
                                       // event and (10, 10) after the warp. Five numbers answer
                                       // "bad", which keeps the answers aligned with the cases.
                                       if (c.size() != 4 && c.size() != 6) return "bad";
                                       std::optional<desktop::Point> afterWarp;
                                       if (c.size() == 6) afterWarp = desktop::Point{c[4], c[5]};
                                       return std::string(rawValue(moveMethod(
                                           {c[0], c[1]}, {c[2], c[3]}, afterWarp)));
                                     })}};
}

void registerConfinementMembers(HelperContext& context) {
  const auto add = [&context](const char* name, ForegroundHandler run) {
    addMember(context, name, std::move(run));
  };
  // The handlers copy this pointer and use it when an op runs, so the context has to outlive the
  // registered rows.
  const desktop::Desktop* d = &context.desktop;
  add("overlay_verdict", overlayVerdict);
  add("overlay_apps", [d](const Value&) { return overlayApps(*d); });
  add("foreign_window_id", [d](const Value& request) { return foreignWindowId(*d, request); });
  add("stack_pick", [d](const Value& request) { return stackPick(d->displays, request); });
  add("move_verdict", moveVerdict);
}

}  // namespace pilotd
