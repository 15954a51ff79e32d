// The walk model: WalkQueue and the planner, as the walk uses them.
#include "pilotd/self_tests/walk_model.h"

#include <algorithm>

#include "pilotd/accessibility/snapshot_plan.h"
#include "pilotd/accessibility/walk_queue.h"
#include "pilotd/accessibility/walk_rules.h"

namespace pilotd {

namespace {

// The ref bytes the model plans with: a line's ref and the blank after it.
constexpr std::int64_t kModelRefBytes = 12;

}  // namespace

SimulatedWalk simulateWalk(const std::vector<int>& parents, const std::vector<std::string>& roles,
                           std::int64_t textBytes, std::int64_t maxNodes) {
  const int n = static_cast<int>(std::min(parents.size(), roles.size()));
  std::vector<std::vector<int>> children(static_cast<std::size_t>(n));
  std::vector<int> roots;
  for (int i = 0; i < n; ++i) {
    const int p = parents[static_cast<std::size_t>(i)];
    if (p < 0 || p >= i) {
      roots.push_back(i);
    } else {
      children[static_cast<std::size_t>(p)].push_back(i);
    }
  }

  // Only read nodes have their children queued, so only they reach the shapes' kids.
  std::vector<WalkShape> shapes(static_cast<std::size_t>(n));
  std::vector<bool> inContent(static_cast<std::size_t>(n), false);
  WalkQueue queue;
  queue.budget = walkReadBudget(maxNodes);
  for (const int root : roots) queue.push(root, false);
  SimulatedWalk out;
  while (queue.calls < queue.budget) {
    const auto next = queue.pop();
    if (!next) break;
    const auto at = static_cast<std::size_t>(*next);
    queue.charge(1, textBytes + 1);
    out.read.push_back(*next);
    WalkShape& shape = shapes[at];
    shape.role = roles[at];
    shape.shown = true;
    shape.textBytes = textBytes;
    const bool kidsInContent = inContent[at] || isContentRole(roles[at]);
    for (const int kid : children[at]) {
      inContent[static_cast<std::size_t>(kid)] = kidsInContent;
      shape.kids.push_back(kid);
      queue.push(kid, kidsInContent);
    }
  }
  out.cut = queue.cut();

  const PlanNodes nodes = walkPlanNodes(shapes, roots, kModelRefBytes);
  for (const SnapRow& row : planSnapshot(nodes.plan, kAXSnapshotTextCap, maxNodes)) {
    if (row.kind == SnapRow::Kind::node)
      out.shown.push_back(nodes.order[static_cast<std::size_t>(row.index)]);
  }
  return out;
}

}  // namespace pilotd
