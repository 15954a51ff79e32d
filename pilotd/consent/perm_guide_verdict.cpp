// The perm_guide_verdict op: each request list through its rule.
#include "pilotd/consent/perm_guide_verdict.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "pilotd/confinement/helper_windows.h"
#include "pilotd/consent/perm_guide_args.h"
#include "pilotd/consent/perm_guide_command.h"
#include "pilotd/consent/perm_guide_copy.h"
#include "pilotd/consent/perm_guide_placement.h"
#include "pilotd/consent/perm_guide_rules.h"
#include "pilotd/consent/settings_window.h"
#include "pilotd/core/helper_error.h"
#include "pilotd/core/self_test_cases.h"
#include "pilotd/core/window_stack.h"

namespace pilotd {
namespace {

using orv::desktop::Point;
using orv::desktop::Rect;
using orv::desktop::Size;
using orv::json::Value;
using selftest::casesOf;
using selftest::isObject;
using selftest::isString;
using selftest::isStringList;

// ---- reading cases ----

// An array of exactly `n` finite numbers.
std::optional<std::vector<double>> numbers(const Value* v, std::size_t n) {
  // The length must match exactly; a longer array is refused rather than cut short.
  if (v == nullptr || !v->is_array() || v->size() != n) return std::nullopt;
  std::vector<double> out;
  for (const Value& e : *v) {
    const auto x = orv::json::asNumber(e);
    // One unusable element voids the whole array, so a caller never gets a partly read rectangle
    // or point.
    if (!x) return std::nullopt;
    out.push_back(*x);
  }
  return out;
}

// [x, y, width, height], a negative side counted from the other edge.
Rect standardRect(double x, double y, double width, double height) {
  // The origin has to move before the sign is flipped. With x 50 and width -10, x becomes 40 and
  // the width 10; in the other order x would end up at 60.
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  return {{x, y}, {width, height}};
}

std::optional<Rect> rectOf(const Value* v) {
  const auto n = numbers(v, 4);
  if (!n) return std::nullopt;
  return standardRect((*n)[0], (*n)[1], (*n)[2], (*n)[3]);
}

std::optional<Point> pointOf(const Value* v) {
  const auto n = numbers(v, 2);
  if (!n) return std::nullopt;
  return Point{(*n)[0], (*n)[1]};
}

// A list of pids: JSON integers in the 32-bit range; any other member voids the list.
std::set<std::int32_t> pidsOf(const Value* v) {
  std::set<std::int32_t> pids;
  if (v == nullptr || !v->is_array()) return pids;
  for (const Value& e : *v) {
    const auto pid = orv::json::asInt(e);
    // The range is checked on the wide integer, before the cast below could change the value.
    if (!pid || *pid < std::numeric_limits<std::int32_t>::min() ||
        *pid > std::numeric_limits<std::int32_t>::max()) {
      // Returns a new empty set, dropping the pids already collected: [450, "x"] gives no pids,
      // not just 450.
      return {};
    }
    pids.insert(static_cast<std::int32_t>(*pid));
  }
  return pids;
}

// A number truncated toward zero, when it lies in the range of T.
template <typename T>
std::optional<T> truncatedTo(double x) {
  // Truncating before the range check lets a fraction past the last whole value through: for 32
  // bits 2147483647.9 becomes 2147483647 and fits, while 2147483648 does not. The negated
  // comparisons below also turn away NaN, which fails every comparison.
  const double t = std::trunc(x);
  // 2^63 is not an int64, while -2^63 is; both bounds are exact doubles.
  if (!(t >= static_cast<double>(std::numeric_limits<T>::min())) ||
      !(t < -static_cast<double>(std::numeric_limits<T>::min()))) {
    return std::nullopt;
  }
  return static_cast<T>(t);
}

// ---- writing results ----

// A whole number as a JSON integer, as the platform's writer shows it; else a double.
Value number(double x) {
  // Below this limit, 2^53, a whole double converts to an integer without loss, so 12.0 is written
  // as 12 and 12.5 stays a double. The limit also keeps infinities, which equal their own
  // truncation, away from the cast.
  if (std::trunc(x) == x && std::fabs(x) < 9007199254740992.0) return static_cast<std::int64_t>(x);
  return x;
}

Value rectJson(const Rect& r) {
  return Value::array(
      {number(r.minX()), number(r.minY()), number(r.size.width), number(r.size.height)});
}

Value sizeJson(Size s) {
  return Value::array({number(s.width), number(s.height)});
}

// ---- the cases, one function per list ----

Value placementCase(const Value& c) {
  const Value* mouse = orv::json::find(c, "mouse");
  const Value* size = orv::json::find(c, "size");
  // Only an array of the wrong length makes the case bad, as with a size of [1, 2, 3]. A missing
  // key, a value that is no array, or a pair that is not all numbers falls through to the defaults
  // below.
  if ((mouse != nullptr && mouse->is_array() && mouse->size() != 2) ||
      (size != nullptr && size->is_array() && size->size() != 2)) {
    return {{"side", "bad"}};
  }
  std::vector<Rect> workAreas;
  if (const Value* areas = orv::json::find(c, "work_areas");
      areas != nullptr && areas->is_array()) {
    // An unreadable area is skipped without voiding the case; the others keep their order.
    for (const Value& a : *areas)
      if (const auto r = rectOf(&a)) workAreas.push_back(*r);
  }
  const Point at = pointOf(mouse).value_or(Point{0, 0});
  // The size is read as a point to reuse pointOf, so x holds the width and y the height until the
  // call to placeGuide. Unlike a rectangle's sides, negative values are not turned round here.
  const Point wh = pointOf(size).value_or(Point{kPermGuideAddSize.width, kPermGuideAddSize.height});
  const double inset = orv::json::getNumber(c, "inset").value_or(kPermGuideInset);
  const std::optional<Rect> settings = rectOf(orv::json::find(c, "settings"));
  const PermGuidePlacement p = placeGuide(settings, workAreas, at, {wh.x, wh.y}, inset);
  // The guide's side relative to the settings window is turned into words for where the list lies
  // as seen from the guide: a guide on the right reads "on the left". Without a settings window
  // there is no list to point at, and the text stays empty.
  const std::string_view list =
      settings ? permGuideListWhere(permGuideRelativeSide(p.frame, *settings)) : "";
  return {{"frame", rectJson(p.frame)}, {"side", p.side}, {"list", list}};
}

Value argsCase(const Value& c) {
  // This conversion throws on a non-string element, so it relies on permGuideVerdict running this
  // rule behind the isStringList check.
  const auto words = c.get<std::vector<std::string>>();
  const auto parsed = permGuideParseArgs(words, permGuideFileKind);
  // The parser returns either an error or the arguments. Returning here on an error is what makes
  // the std::get below valid.
  if (const auto* error = std::get_if<HelperError>(&parsed)) {
    return {{"ok", false}, {"error_code", error->code}, {"error", error->text}};
  }
  const auto& args = std::get<PermGuideArgs>(parsed);
  return {{"ok", true},
          {"pane", args.pane},
          {"app", args.appPath},
          {"name", args.name},
          {"state", args.state}};
}

Value closeCase(const Value& c) {
  const auto flag = [&c](std::string_view key) {
    return orv::json::getBool(c, key).value_or(false);
  };
  // An empty case therefore describes a guide for the accessibility pane with no flag raised and
  // no time passed. Each case sets only the keys that matter to it.
  const PermGuideTick tick{
      .pane = orv::json::getString(c, "pane").value_or("accessibility"),
      .closeClicked = flag("close_clicked"),
      .hubClosed = flag("hub_closed"),
      .stdinEOF = flag("stdin_eof"),
      .parentGone = flag("parent_gone"),
      .axTrusted = flag("ax_trusted"),
      .settingsTerminated = flag("settings_terminated"),
      .sawSettings = flag("saw_settings"),
      .sinceSettingsSeen = orv::json::getNumber(c, "since_settings_seen").value_or(0),
      .elapsed = orv::json::getNumber(c, "elapsed").value_or(0),
  };
  // An empty string means that no reason to close applies.
  return permGuideCloseReason(tick).value_or("");
}

Value copyCase(const Value& c) {
  // The length has to be checked before c[0] to c[2] are read; the strings themselves are ensured
  // by the list's case check. An empty array marks a malformed case.
  if (c.size() != 3) return Value::array();
  const PermGuideCopy copy =
      permGuideCopy(c[0].get_ref<const std::string&>(), c[1].get_ref<const std::string&>(),
                    c[2].get_ref<const std::string&>());
  return Value::array({copy.title, copy.text});
}

Value relativeCase(const Value& c) {
  const auto guide = rectOf(orv::json::find(c, "guide"));
  const auto settings = rectOf(orv::json::find(c, "settings"));
  // Both rectangles are needed, so one unreadable side is enough for the marker.
  if (!guide || !settings) return "bad";
  return permGuideRelativeSide(*guide, *settings);
}

Value dropCase(const Value& c) {
  const auto point = pointOf(orv::json::find(c, "point"));
  if (!point) return false;
  // Only the point is required. A missing or unreadable settings rectangle is passed on as no
  // rectangle, and a missing "accepted" counts as refused.
  return permGuideDropSwitches(orv::json::getBool(c, "accepted").value_or(false), *point,
                               rectOf(orv::json::find(c, "settings")));
}

Value commandCase(const Value& c) {
  const PermGuideCommand command = permGuideParseCommand(c.get_ref<const std::string&>());
  switch (command.kind) {
    case PermGuideCommand::Kind::close:
      return "close";
    case PermGuideCommand::Kind::state:
      return "state:" + command.state;
    case PermGuideCommand::Kind::invalid:
      // Leaves the switch for the shared return below, so each path gives a string.
      break;
  }
  return "invalid";
}

// A window array [pid, layer, x, y, width, height, alpha]; pid and layer truncated.
std::optional<PermGuideWin> settingsWin(const Value& v) {
  const auto n = numbers(&v, 7);
  if (!n) return std::nullopt;
  // A pid of 450.9 is read as 450. A pid or layer that does not fit its type drops this window
  // only, because the caller skips empty results.
  const auto pid = truncatedTo<std::int32_t>((*n)[0]);
  const auto layer = truncatedTo<std::int64_t>((*n)[1]);
  if (!pid || !layer) return std::nullopt;
  return PermGuideWin{.pid = *pid,
                      .layer = *layer,
                      .bounds = standardRect((*n)[2], (*n)[3], (*n)[4], (*n)[5]),
                      .alpha = (*n)[6]};
}

Value settingsWindowCase(const Value& c) {
  std::vector<PermGuideWin> wins;
  if (const Value* list = orv::json::find(c, "wins"); list != nullptr && list->is_array()) {
    for (const Value& w : *list)
      if (const auto win = settingsWin(w)) wins.push_back(*win);
  }
  const auto found = largestSettingsWindow(wins, pidsOf(orv::json::find(c, "pids")));
  // Null says that no window qualified, which no rectangle could be mistaken for.
  return found ? rectJson(*found) : Value(nullptr);
}

Value helperExeCase(const Value& c) {
  if (c.size() != 2) return false;
  return isOrvHelperExecutable(c[0].get_ref<const std::string&>(),
                               c[1].get_ref<const std::string&>());
}

// A window object: "pid" (a 32-bit integer) and "bounds" required, "owner", "layer"
// and "alpha" defaulted.
std::optional<WinInfo> helperWin(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto pid = orv::json::getInt(v, "pid");
  const auto bounds = rectOf(orv::json::find(v, "bounds"));
  // The pid is compared as a wide integer before it is narrowed to pid_t; without the check a
  // large value could turn into some other process's pid.
  if (!pid || !bounds || *pid < std::numeric_limits<std::int32_t>::min() ||
      *pid > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  // Only pid and bounds can drop a window. A missing owner, layer or alpha gives an unnamed window
  // on layer 0 at full opacity.
  return WinInfo{.pid = static_cast<pid_t>(*pid),
                 .owner = orv::json::getString(v, "owner").value_or(""),
                 .layer = orv::json::getInt(v, "layer").value_or(0),
                 .alpha = orv::json::getNumber(v, "alpha").value_or(1),
                 .bounds = *bounds};
}

Value helperWindowCase(const Value& c) {
  std::vector<WinInfo> wins;
  if (const Value* list = orv::json::find(c, "wins"); list != nullptr && list->is_array()) {
    for (const Value& w : *list)
      if (const auto win = helperWin(w)) wins.push_back(*win);
  }
  const std::set<std::int32_t> helpers = pidsOf(orv::json::find(c, "helpers"));
  // The case's own pid list decides who is a helper, so the rule runs without asking about live
  // processes. The lambda refers to the set, which must outlive the call below.
  const auto isHelper = [&helpers](const WinInfo& w) { return helpers.contains(w.pid); };
  const Point at = pointOf(orv::json::find(c, "point")).value_or(Point{0, 0});
  // 0 stands for no helper window found at the point.
  return otherHelperWindowPid(wins, at, isHelper).value_or(0);
}

Value staleHintCase(const Value& c) {
  return permGuideShowsStaleHint(orv::json::getString(c, "pane").value_or(""),
                                 orv::json::getString(c, "state").value_or(""),
                                 orv::json::getNumber(c, "seconds_in_state").value_or(0),
                                 orv::json::getBool(c, "trusted").value_or(false));
}

Value iconPathCase(const Value& c) {
  if (c.size() != 2) return "";
  const std::string& file = c[1].get_ref<const std::string&>();
  // An empty file name is passed on as no name at all, since a list of strings has no other way to
  // leave it out. An empty result means the rule found no path.
  return permGuideIconPath(c[0].get_ref<const std::string&>(),
                           file.empty() ? std::nullopt : std::optional<std::string>(file))
      .value_or("");
}

Value policyCase(const Value& c) {
  return std::string(permGuideActivationPolicy(c.get_ref<const std::string&>()).value_or(""));
}

// The entries every reply carries.
void addFixedEntries(Value& reply) {
  reply["stale_hint_text"] = permGuideStaleHintText("Skyvault");
  reply["drag_operations"] = kPermGuideDragOperations;
  reply["operation_names"] = Value::array();
  // The trailing 5 is none of the named operations, so the reply also shows the fallback name,
  // "other_5". The element type is spelled out so that the plain 5 fits in with the 64-bit
  // constants.
  for (const std::uint64_t op : std::initializer_list<std::uint64_t>{
           kDragOperationNone, kDragOperationCopy, kDragOperationGeneric, kDragOperationLink, 5}) {
    reply["operation_names"].push_back(permGuideOperationName(op));
  }
  // The second argument says whether the stale hint is shown; each step is listed with and without
  // it, as the hint makes the panel taller.
  reply["sizes"] = {{"add", sizeJson(permGuideSize("add", false))},
                    {"enable", sizeJson(permGuideSize("enable", false))},
                    {"enable_hint", sizeJson(permGuideSize("enable", true))},
                    {"add_hint", sizeJson(permGuideSize("add", true))}};
  reply["inset"] = number(kPermGuideInset);
}

}  // namespace

Value permGuideVerdict(const Value& request) {
  Value reply = Value::object();
  // Runs one list through its rule and stores the results under the same key. Results keep the
  // order of the cases, and a list without usable cases still gets an empty array, so each key is
  // present in the reply.
  const auto run = [&](std::string_view key, bool (*isCase)(const Value&), const auto& rule) {
    Value results = Value::array();
    for (const Value* c : casesOf(request, key, isCase)) results.push_back(rule(*c));
    reply[std::string(key)] = std::move(results);
  };
  // The case check in each row must suit what its rule reads. The rules that call get_ref on
  // strings would throw on another type, so they are paired with isString or isStringList; the
  // object rules look keys up and fall back to defaults.
  run("placement", isObject, placementCase);
  run("args", isStringList, argsCase);
  run("close", isObject, closeCase);
  run("copy", isStringList, copyCase);
  run("relative", isObject, relativeCase);
  run("drop", isObject, dropCase);
  run("commands", isString, commandCase);
  run("settings_window", isObject, settingsWindowCase);
  run("helper_exe", isStringList, helperExeCase);
  run("helper_window", isObject, helperWindowCase);
  run("stale_hint", isObject, staleHintCase);
  run("icon_path", isStringList, iconPathCase);
  run("policy", isString, policyCase);
  // Added after the lists and independent of the request, so even an empty request gets them.
  addFixedEntries(reply);
  return reply;
}

}  // namespace pilotd
