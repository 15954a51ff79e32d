// The snapshot planner: plan nodes in text order, then the passes that choose them.
#include "pilotd/accessibility/snapshot_plan.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <string_view>

#include "pilotd/accessibility/snapshot_text.h"
#include "pilotd/accessibility/walk_rules.h"

namespace pilotd {

namespace {

constexpr std::array<std::string_view, 17> kControlRoles = {
    "AXButton",    "AXCheckBox",    "AXRadioButton", "AXTextField",        "AXSearchField",
    "AXComboBox",  "AXPopUpButton", "AXMenuButton",  "AXSegmentedControl", "AXTabGroup",
    "AXTab",       "AXToolbar",     "AXSlider",      "AXIncrementor",      "AXDisclosureTriangle",
    "AXColorWell", "AXDateTimeArea"};

bool isControlRole(std::string_view role) {
  return std::find(kControlRoles.begin(), kControlRoles.end(), role) != kControlRoles.end();
}

// Sizes come from outside in the self-test ops, so sums saturate instead of overflowing.
std::int64_t satAdd(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

std::int64_t satSub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

std::int64_t decimalDigits(std::int64_t v) {
  return static_cast<std::int64_t>(std::to_string(v).size());
}

// The choosing state of one planSnapshot run.
class Chooser {
 public:
  enum class Take { empty, taken, tooBig };

  Chooser(const std::vector<SnapPlanNode>& plan, const std::vector<int>& parent)
      : plan_(plan), parent_(parent), chosen_(plan.size(), false) {}

  // Takes the node with its unchosen ancestors when they fit within both limits.
  Take take(int p, std::int64_t byteLimit, std::int64_t refLimit) {
    std::vector<int> chain;
    std::int64_t bytes = 0;
    std::int64_t refs = 0;
    for (int q = p; q != -1 && !chosen_[static_cast<std::size_t>(q)];
         q = parent_[static_cast<std::size_t>(q)]) {
      chain.push_back(q);
      bytes = satAdd(bytes, plan_[static_cast<std::size_t>(q)].bytes);
      refs = satAdd(refs, plan_[static_cast<std::size_t>(q)].refs);
    }
    if (chain.empty()) return Take::empty;
    if (satAdd(usedBytes, bytes) > byteLimit || satAdd(usedRefs, refs) > refLimit) {
      return Take::tooBig;
    }
    for (const int q : chain) chosen_[static_cast<std::size_t>(q)] = true;
    usedBytes = satAdd(usedBytes, bytes);
    usedRefs = satAdd(usedRefs, refs);
    return Take::taken;
  }

  bool chosen(int p) const { return chosen_[static_cast<std::size_t>(p)]; }

  std::int64_t usedBytes = 0;
  std::int64_t usedRefs = 0;

 private:
  const std::vector<SnapPlanNode>& plan_;
  const std::vector<int>& parent_;
  std::vector<bool> chosen_;
};

}  // namespace

std::int64_t refBytes(const std::string& prefix, std::int64_t maxNodes) {
  return static_cast<std::int64_t>(prefix.size()) + 3 + decimalDigits(maxNodes);
}

PlanNodes walkPlanNodes(const std::vector<WalkShape>& shapes, const std::vector<int>& roots,
                        std::int64_t refBytes) {
  struct Entry {
    int index;
    int parent;
    int level;
    int group;
    bool toolbar;
  };
  PlanNodes out;
  std::vector<Entry> stack;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({*it, -1, 0, -1, false});
  const auto valid = [&](int i) { return i >= 0 && i < static_cast<int>(shapes.size()); };
  while (!stack.empty()) {
    const Entry e = stack.back();
    stack.pop_back();
    if (!valid(e.index)) continue;
    const WalkShape& shape = shapes[static_cast<std::size_t>(e.index)];
    int childParent = e.parent;
    int childLevel = e.level;
    if (shape.shown) {
      SnapPlanNode node;
      node.parent = e.parent;
      node.indent = e.level;
      if (e.toolbar || shape.focused) {
        node.outsideContent = true;
      } else {
        node.outsideContent = e.group == -1 && isControlRole(shape.role);
      }
      node.group = e.group;
      const std::int64_t line = refBytes + 2 * static_cast<std::int64_t>(e.level);
      node.bytes = line + shape.textBytes + 1;
      for (const std::int64_t w : shape.pseudoBytes) node.bytes += line + 2 + w + 1;
      node.refs = 1 + static_cast<std::int64_t>(shape.pseudoBytes.size());
      childParent = static_cast<int>(out.plan.size());
      childLevel = e.level + 1;
      out.plan.push_back(node);
      out.order.push_back(e.index);
    }
    const int childGroup = e.group == -1 && isContentRole(shape.role) ? e.index : e.group;
    const bool childToolbar = e.toolbar || shape.role == "AXToolbar";
    for (auto it = shape.kids.rbegin(); it != shape.kids.rend(); ++it) {
      stack.push_back({*it, childParent, childLevel, childGroup, childToolbar});
    }
  }
  return out;
}

std::vector<SnapRow> planSnapshot(const std::vector<SnapPlanNode>& plan, std::int64_t budget,
                                  std::int64_t maxRefs) {
  const int n = static_cast<int>(plan.size());
  std::vector<SnapRow> rows;
  if (n == 0) return rows;
  const auto at = [](auto& v, int i) -> decltype(auto) { return v[static_cast<std::size_t>(i)]; };

  std::vector<int> parent(static_cast<std::size_t>(n));
  std::int64_t totalBytes = 0;
  std::int64_t totalRefs = 0;
  for (int p = 0; p < n; ++p) {
    const int q = at(plan, p).parent;
    at(parent, p) = q >= 0 && q < p ? q : -1;
    totalBytes = satAdd(totalBytes, at(plan, p).bytes);
    totalRefs = satAdd(totalRefs, at(plan, p).refs);
  }
  if (totalBytes <= budget && totalRefs <= maxRefs) {
    for (int p = 0; p < n; ++p) rows.push_back(SnapRow::node(p));
    return rows;
  }

  const std::int64_t reserve = std::min<std::int64_t>(budget / 8, 2048);
  const std::int64_t nodeBudget = satSub(budget, reserve);
  Chooser chooser(plan, parent);

  // Controls outside content: shallowest first, then in text order.
  std::vector<int> outsideContent;
  for (int p = 0; p < n; ++p) {
    if (at(plan, p).outsideContent) outsideContent.push_back(p);
  }
  std::stable_sort(outsideContent.begin(), outsideContent.end(),
                   [&](int a, int b) { return at(plan, a).indent < at(plan, b).indent; });
  for (const int p : outsideContent) chooser.take(p, nodeBudget, maxRefs);

  // Free pass: everything outside content containers, in text order.
  for (int p = 0; p < n; ++p) {
    if (at(plan, p).group == -1) chooser.take(p, nodeBudget, maxRefs);
  }

  // Group pass: the smallest group first, each with an equal share of what is left.
  struct Group {
    int id;
    std::vector<int> nodes;
    std::int64_t bytes = 0;
  };
  std::map<int, Group> byId;
  for (int p = 0; p < n; ++p) {
    const int g = at(plan, p).group;
    if (g == -1 || chooser.chosen(p)) continue;
    Group& group = byId.try_emplace(g, Group{g, {}, 0}).first->second;
    group.nodes.push_back(p);
    group.bytes = satAdd(group.bytes, at(plan, p).bytes);
  }
  std::vector<Group> groups;
  groups.reserve(byId.size());
  for (auto& [id, group] : byId) groups.push_back(std::move(group));
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.bytes < b.bytes; });
  const auto groupCount = static_cast<std::int64_t>(groups.size());
  for (std::int64_t i = 0; i < groupCount; ++i) {
    const std::int64_t left = groupCount - i;
    const std::int64_t byteShare =
        std::max<std::int64_t>(0, satSub(nodeBudget, chooser.usedBytes)) / left;
    const std::int64_t refShare =
        std::max<std::int64_t>(0, satSub(maxRefs, chooser.usedRefs)) / left;
    const std::int64_t byteLimit = satAdd(chooser.usedBytes, byteShare);
    const std::int64_t refLimit = satAdd(chooser.usedRefs, refShare);
    for (const int p : groups[static_cast<std::size_t>(i)].nodes) {
      if (chooser.take(p, byteLimit, refLimit) == Chooser::Take::tooBig) break;
    }
  }

  // Hidden counts: whole cut subtrees, charged to their nearest chosen ancestor.
  std::vector<std::int64_t> subtree(static_cast<std::size_t>(n), 1);
  for (int p = n - 1; p >= 0; --p) {
    if (at(parent, p) != -1) at(subtree, at(parent, p)) += at(subtree, p);
  }
  std::vector<std::int64_t> hidden(static_cast<std::size_t>(n), 0);
  std::int64_t total = 0;
  for (int p = 0; p < n; ++p) {
    const int q = at(parent, p);
    if (chooser.chosen(p) || (q != -1 && !chooser.chosen(q))) continue;
    total += at(subtree, p);
    if (q != -1) at(hidden, q) += at(subtree, p);
  }
  const std::int64_t summaryBytes =
      total > 0 ? static_cast<std::int64_t>(omittedSummary(total).size()) + 1 : 0;

  // Rows: an omitted line right after the last shown descendant of a cut node, written
  // only while it leaves room for the summary.
  std::int64_t running = chooser.usedBytes;
  std::vector<int> open;
  const auto close = [&] {
    const int q = open.back();
    open.pop_back();
    // Indents may come from outside (self-test ops): measure without building the
    // indentation, and never step past the largest int.
    const int indent = at(plan, q).indent;
    const int level = indent < std::numeric_limits<int>::max() ? indent + 1 : indent;
    const std::int64_t cost =
        satAdd(2 * static_cast<std::int64_t>(std::max(level, 0)),
               static_cast<std::int64_t>(omittedLine(at(hidden, q), 0).size()) + 1);
    if (satAdd(satAdd(running, cost), summaryBytes) <= budget) {
      rows.push_back(SnapRow::omitted(at(hidden, q), level));
      running = satAdd(running, cost);
    }
  };
  for (int p = 0; p < n; ++p) {
    if (!chooser.chosen(p)) continue;
    while (!open.empty() && !(p >= open.back() && p < open.back() + at(subtree, open.back()))) {
      close();
    }
    rows.push_back(SnapRow::node(p));
    if (at(hidden, p) > 0) open.push_back(p);
  }
  while (!open.empty()) close();
  if (total > 0) rows.push_back(SnapRow::summary(total));
  return rows;
}

}  // namespace pilotd
