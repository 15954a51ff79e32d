// The tree an Accessibility walk builds, and the pure steps that turn it into a
// snapshot: planning it under the text budget and writing the planned lines.
//
// The walk (which reads the elements) fills one `WalkNode` per element it meets; the
// functions here never call the platform, so a hand-built tree pins the text exactly.
// `finish` of a walk is: planWalk, fetch pseudo actions for the shown actionable rows,
// planWalk again when any were found, writeSnapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pilotd/accessibility/pseudo_actions.h"
#include "pilotd/accessibility/snapshot_plan.h"
#include "platform/desktop/ax_element.h"

namespace pilotd {

/// One element met by the walk; indices are positions in the walk's tree.
struct WalkNode {
  orv::desktop::AXElementRef el;
  int parent = -1;                ///< index of the parent node, -1 for a root
  int depth = 0;                  ///< window root 0, menu-bar roots 1, a child one more
  bool menu = false;              ///< a menu-bar root or below one
  bool inContent = false;         ///< below an element whose role is a content role
  std::vector<int> kids;          ///< indices of the child nodes, in order
  std::string role;               ///< from the node's read
  std::string subrole;            ///< from the node's read
  bool shown = false;             ///< the node gets a line
  bool focused = false;           ///< copied from the read for shown nodes
  bool actionable = false;        ///< pseudo actions may be asked for this node
  std::string text;               ///< the line text after the ref, for shown nodes
  std::vector<AXPseudo> pseudos;  ///< filled by the pseudo pass
};

/// A planned snapshot: plan nodes in text order and the rows that fit.
struct WalkPlan {
  std::vector<int> order;  ///< order[k] is the tree index of plan node k
  std::vector<SnapPlanNode> plan;
  std::vector<SnapRow> rows;
};

/// The shapes of the tree, its plan nodes from the roots, and the rows within
/// kAXSnapshotTextCap bytes and `maxNodes` refs.
WalkPlan planWalk(const std::vector<WalkNode>& tree, const std::vector<int>& roots,
                  const std::string& prefix, std::int64_t maxNodes);

/// The lines of a snapshot and what the store records for it.
struct SnapshotLines {
  std::vector<std::string> lines;
  std::vector<orv::desktop::AXElementRef> elements;  ///< one per ref, in ref order
  std::vector<std::optional<AXPseudo>> actions;      ///< parallel to elements
  bool truncated = false;                            ///< an omitted or summary line was written
};

/// Writes the planned rows: each node's element line, then its action lines one level
/// deeper, each with the ref of its position; omitted and summary lines carry no ref.
SnapshotLines writeSnapshot(const std::vector<WalkNode>& tree, const WalkPlan& plan,
                            const std::string& prefix);

/// The lines each ended by "\n"; "" when there are none.
std::string joinSnapshotLines(const std::vector<std::string>& lines);

}  // namespace pilotd
