// Planning a walk's tree and writing its snapshot lines.
#include "pilotd/accessibility/walk_tree.h"

#include "pilotd/accessibility/element_ref.h"
#include "pilotd/accessibility/snapshot_text.h"

namespace pilotd {

// Builds one shape per tree node in tree order, so kid and root indices stay valid for the shapes.
// A caller that adds pseudo actions to the tree must plan again, because their lines take up bytes
// too.
WalkPlan planWalk(const std::vector<WalkNode>& tree, const std::vector<int>& roots,
                  const std::string& prefix, std::int64_t maxNodes) {
  std::vector<WalkShape> shapes;
  shapes.reserve(tree.size());
  for (const WalkNode& node : tree) {
    WalkShape shape;
    shape.kids = node.kids;
    shape.role = node.role;
    shape.shown = node.shown;
    shape.focused = node.focused;
    shape.textBytes = static_cast<std::int64_t>(node.text.size());
    // Action lines are measured with the same pseudoLine that writeSnapshot prints, so planned and
    // written text agree.
    for (const AXPseudo& pseudo : node.pseudos) {
      shape.pseudoBytes.push_back(static_cast<std::int64_t>(pseudoLine(pseudo).size()));
    }
    shapes.push_back(std::move(shape));
  }
  PlanNodes nodes = walkPlanNodes(shapes, roots, refBytes(prefix, maxNodes));
  WalkPlan out;
  // Rows are planned while nodes still owns its plan; the moves below empty it.
  out.rows = planSnapshot(nodes.plan, kAXSnapshotTextCap, maxNodes);
  out.order = std::move(nodes.order);
  out.plan = std::move(nodes.plan);
  return out;
}

// Needs the tree and prefix the plan was made from: row.index picks a plan node, and order maps
// that to a tree index.
SnapshotLines writeSnapshot(const std::vector<WalkNode>& tree, const WalkPlan& plan,
                            const std::string& prefix) {
  SnapshotLines out;
  const auto append = [&](int indent, const orv::desktop::AXElementRef& el,
                          std::optional<AXPseudo> action, const std::string& text) {
    // The element is stored before the ref is built, so numbering starts at 1 and ref n belongs to
    // elements[n - 1].
    out.elements.push_back(el);
    out.actions.push_back(std::move(action));
    std::string line(static_cast<std::size_t>(indent) * 2, ' ');
    line += lineRef(prefix, static_cast<std::int64_t>(out.elements.size()));
    line += ' ';
    line += text;
    out.lines.push_back(std::move(line));
  };
  for (const SnapRow& row : plan.rows) {
    switch (row.kind) {
      case SnapRow::Kind::node: {
        const std::size_t k = static_cast<std::size_t>(row.index);
        const WalkNode& node = tree[static_cast<std::size_t>(plan.order[k])];
        const int indent = plan.plan[k].indent;
        append(indent, node.el, std::nullopt, node.text);
        for (const AXPseudo& pseudo : node.pseudos) {
          // An action line repeats its node's element, so a node with two actions uses three refs
          // in a row.
          append(indent + 1, node.el, pseudo, pseudoLine(pseudo));
        }
        break;
      }
      case SnapRow::Kind::omitted:
        // Bypasses append, so no ref number is used up and lines can outnumber elements.
        out.lines.push_back(omittedLine(row.count, row.indent));
        out.truncated = true;
        break;
      case SnapRow::Kind::summary:
        out.lines.push_back(omittedSummary(row.count));
        out.truncated = true;
        break;
    }
  }
  return out;
}

std::string joinSnapshotLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace pilotd
