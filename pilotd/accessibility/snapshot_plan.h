// Snapshot planning under budget: which shown elements actually appear in the text.
//
// The text must stay within kAXSnapshotTextCap bytes and the request's max_nodes refs.
// The planner keeps, in this order: the controls outside content (with everything in
// toolbars and the focused elements), then every other node outside
// content, then the content containers, smallest first, each with an equal share of
// what is left. A kept node brings its whole ancestor chain so the indentation stays
// whole; what is cut is counted in omitted lines and one closing summary line. The
// planner works on sizes and indices only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pilotd {

/// Largest snapshot text, in UTF-8 bytes.
inline constexpr std::int64_t kAXSnapshotTextCap = 32768;

/// The planner's view of one node of the walk's tree (index = tree index).
struct WalkShape {
  std::vector<int> kids;  ///< child tree indices, in order
  std::string role;
  bool shown = false;                     ///< the node has a line
  bool focused = false;                   ///< the node reported AXFocused
  std::int64_t textBytes = 0;             ///< UTF-8 length of its line text after the ref
  std::vector<std::int64_t> pseudoBytes;  ///< the same for each of its action lines
};

/// One shown node in text order (index = plan index).
struct SnapPlanNode {
  int parent = -1;              ///< plan index of the nearest shown ancestor, -1 for none
  int indent = 0;               ///< number of shown ancestors
  std::int64_t bytes = 0;       ///< its element line and action lines, newlines included
  std::int64_t refs = 1;        ///< 1 plus its number of action lines
  bool outsideContent = false;  ///< a control outside content: kept first
  int group = -1;               ///< tree index of its content container, -1 for none

  friend bool operator==(const SnapPlanNode&, const SnapPlanNode&) = default;
};

/// One row of the planned text.
struct SnapRow {
  enum class Kind { node, omitted, summary };
  Kind kind = Kind::node;
  int index = -1;          ///< plan index of a node row
  std::int64_t count = 0;  ///< elements counted by an omitted or summary row
  int indent = 0;          ///< indentation level of an omitted row

  static SnapRow node(int p) { return {Kind::node, p, 0, 0}; }
  static SnapRow omitted(std::int64_t c, int level) { return {Kind::omitted, -1, c, level}; }
  static SnapRow summary(std::int64_t c) { return {Kind::summary, -1, c, 0}; }

  friend bool operator==(const SnapRow&, const SnapRow&) = default;
};

/// The shown nodes in text order.
struct PlanNodes {
  std::vector<int> order;  ///< order[k] is the tree index of plan node k
  std::vector<SnapPlanNode> plan;
};

/// Bytes a line's ref and the blank after it may take: the prefix, ":e", the digits of
/// the largest position and the blank.
std::int64_t refBytes(const std::string& prefix, std::int64_t maxNodes);

/// Depth-first over the shapes from the roots, in text order; unshown nodes give no
/// plan node and their children take their place.
PlanNodes walkPlanNodes(const std::vector<WalkShape>& shapes, const std::vector<int>& roots,
                        std::int64_t refBytes);

/// The rows of a text within `budget` bytes and `maxRefs` refs. A node's `parent` must
/// be an earlier plan index (or -1); any other value is read as -1.
std::vector<SnapRow> planSnapshot(const std::vector<SnapPlanNode>& plan, std::int64_t budget,
                                  std::int64_t maxRefs);

}  // namespace pilotd
