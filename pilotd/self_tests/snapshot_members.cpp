// The snapshot rules' self-test members.
#include "pilotd/self_tests/snapshot_members.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "pilotd/accessibility/element_ref.h"
#include "pilotd/accessibility/menu_bar.h"
#include "pilotd/accessibility/snapshot_plan.h"
#include "pilotd/accessibility/snapshot_text.h"
#include "pilotd/accessibility/walk_rules.h"
#include "pilotd/core/op_context.h"
#include "pilotd/core/self_test_cases.h"
#include "pilotd/core/window_helpers.h"
#include "pilotd/self_tests/member_row.h"
#include "pilotd/self_tests/walk_model.h"

namespace pilotd {

using orv::json::Value;
namespace st = selftest;

namespace {

// A node case: exactly six integers (parent, indent, bytes, refs, outside content,
// group).
std::optional<SnapPlanNode> planNode(const st::NumberCase& c) {
  if (c.size() != 6) return std::nullopt;
  std::optional<std::int32_t> n[6];
  for (std::size_t i = 0; i < 6; ++i) {
    n[i] = st::int32Of(c[i]);
    // One value that does not fit 32 bits rejects the whole node, so no half-filled node reaches
    // the planner.
    if (!n[i]) return std::nullopt;
  }
  return SnapPlanNode{.parent = *n[0],
                      .indent = *n[1],
                      .bytes = *n[2],
                      .refs = *n[3],
                      .outsideContent = *n[4] != 0,
                      .group = *n[5]};
}

// A tab kid: role and subrole when they are strings, active when the third element is
// the integer 1.
TabKid tabKid(const Value& c) {
  // The size is checked before indexing, so a short case is allowed. ["AXRadioButton", 5, 1] gives
  // that role, an empty subrole and an active tab.
  const auto text = [&c](std::size_t i) {
    return c.size() > i && c[i].is_string() ? c[i].get<std::string>() : std::string();
  };
  return TabKid{.role = text(0),
                .subrole = text(1),
                .active = c.size() > 2 && orv::json::asInt(c[2]) == 1};
}

// A list of integers, or none at all when one element is not a 32-bit integer.
std::vector<int> integers(const Value& request, std::string_view key) {
  std::vector<int> out;
  for (const double x : st::numbers(request, key)) {
    const auto i = st::int32Of(x);
    // Dropping only the bad element would shift every later one to a new position, so the list is
    // given up as a whole.
    if (!i) return {};
    out.push_back(*i);
  }
  return out;
}

}  // namespace

Value snapshotQuote(const Value& request) {
  return {{"quoted", quoted(st::stringOr(request, "value", ""), 2000)},
          {"role", safeRole(st::stringOr(request, "role", ""))}};
}

Value refVerdict(const Value& request) {
  const auto ref = parseRef(st::stringOr(request, "ref", ""));
  const std::string actorTag = OpContext(request).tag();
  // `own` needs a ref that parsed. Without that test, a bad ref, which reports an empty `ref_tag`,
  // could seem to match an empty actor tag.
  return {{"parses", ref.has_value()},
          {"ref_tag", ref ? ref->tag : ""},
          {"actor_tag", actorTag},
          {"own", ref && ref->tag == actorTag}};
}

Value snapshotPlanVerdict(const Value& request) {
  std::vector<SnapPlanNode> nodes;
  // Rejected cases are left out and the rest close up, while parent values are not renumbered. If
  // the second of three cases is malformed, the third becomes node 1, and a row for it reads "n1".
  for (const st::NumberCase& c : st::numberCases(request, "nodes"))
    if (const auto node = planNode(c)) nodes.push_back(*node);
  // The planner sees only the numbers of each node, and its rows refer back to `nodes` by index,
  // so the vector must stay unchanged until the loop below is done.
  const auto rows = planSnapshot(nodes, st::intOr(request, "budget", kAXSnapshotTextCap),
                                 st::intOr(request, "max_refs", 500));
  Value texts = Value::array();
  // The sum is 64-bit because node sizes and indents can each be near the 32-bit limit.
  std::int64_t bytes = 0;
  for (const SnapRow& row : rows) {
    switch (row.kind) {
      case SnapRow::Kind::node:
        texts.push_back("n" + std::to_string(row.index));
        // A node's size is taken from the case as given, with nothing added; the two other kinds
        // are measured from their real text plus one byte.
        bytes += nodes[static_cast<std::size_t>(row.index)].bytes;
        break;
      case SnapRow::Kind::omitted:
        // A row for 3 omitted nodes at indent 2 reads "o3@2" and counts the unindented line, then
        // 4 bytes of indent, then 1. A negative indent adds no bytes but still shows in the text.
        texts.push_back("o" + std::to_string(row.count) + "@" + std::to_string(row.indent));
        // Two spaces per level: counted, not built, since a case may give any indent.
        bytes += static_cast<std::int64_t>(omittedLine(row.count, 0).size()) +
                 2 * std::max<std::int64_t>(row.indent, 0) + 1;
        break;
      case SnapRow::Kind::summary:
        // A summary has no indent, so its text carries the count alone, as in "s12".
        texts.push_back("s" + std::to_string(row.count));
        bytes += static_cast<std::int64_t>(omittedSummary(row.count).size()) + 1;
        break;
    }
  }
  return {{"rows", texts}, {"bytes", bytes}};
}

Value walkOrderVerdict(const Value& request) {
  const std::int64_t maxNodes = st::intOr(request, "max_nodes", 500);
  // Past the content cap every size reads alike; the bound keeps the byte sums exact.
  const std::int64_t textBytes =
      std::clamp<std::int64_t>(st::intOr(request, "text_bytes", 80), 0, 1 << 30);
  // A bad entry in `parents` empties that list but leaves `roles` as it is, so the two can differ
  // in length here.
  const SimulatedWalk walk = simulateWalk(integers(request, "parents"),
                                          st::strings(request, "roles"), textBytes, maxNodes);
  // `budget` is worked out from `max_nodes` alone, not from the walk, so a test can set it beside
  // the number of nodes actually read.
  return {{"read", walk.read},
          {"cut", walk.cut},
          {"shown", walk.shown.size()},
          {"budget", walkReadBudget(maxNodes)}};
}

Value menuWalkVerdict() {
  // The answers keep the order of the roles in the loop, so a test reads them by position; a new
  // role belongs at the end.
  Value roots = Value::array();
  for (const char* role : {"AXWindow", "AXApplication", "AXMenuBar", "AXScrollArea"})
    roots.push_back(isWindowRole(role));
  // The three title answers are also positional. They hold "Finder" fixed as the second argument
  // and vary the title: "Apple", the same name, then an ordinary menu.
  return {{"skips_menubar", walkSkipsRole("AXMenuBar")},
          {"skips_window", walkSkipsRole("AXWindow")},
          {"window_roots", roots},
          {"system_titles",
           {isSystemMenuTitle("Apple", "Finder"), isSystemMenuTitle("Finder", "Finder"),
            isSystemMenuTitle("File", "Finder")}}};
}

Value tabPlan(const Value& request) {
  std::vector<TabKid> kids;
  // A malformed tab still becomes a kid, with empty texts and inactive, so unlike the plan nodes
  // it does not shift the tabs after it.
  for (const Value* c : st::listCases(request, "tabs")) kids.push_back(tabKid(*c));
  const TabGroupPlan plan = tabGroupPlan(kids);
  return {{"keep", plan.keep}, {"hidden_tabs", plan.hiddenTabs}};
}

void registerSnapshotMembers(HelperContext& context) {
  // `add` borrows the context by reference, which is enough because it is used only within this
  // function.
  const auto add = [&context](const char* name, ForegroundHandler run) {
    addMember(context, name, std::move(run));
  };
  add("snapshot_quote", snapshotQuote);
  add("ref_verdict", refVerdict);
  add("snapshot_plan_verdict", snapshotPlanVerdict);
  add("walk_order_verdict", walkOrderVerdict);
  // This op takes no input, so the lambda drops the request to fit the handler signature.
  add("menu_walk_verdict", [](const Value&) { return menuWalkVerdict(); });
  add("tab_plan", tabPlan);
}

}  // namespace pilotd
