// A model of the Accessibility walk's reading over a described tree, for the
// walk_order_verdict self-test: the reading discipline alone (the read budget, the
// outside-content list before the content list, the content byte cap) and the planner,
// without depth, menu, tab, group or filter rules. A table test holds it against the
// real walk over the same trees, so the model cannot drift from the walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pilotd {

struct SimulatedWalk {
  std::vector<int> read;   ///< node indices in read order
  bool cut = false;        ///< some queued node was never read
  std::vector<int> shown;  ///< node indices the planned text shows, in text order
};

/// Walks the first min(parents, roles) nodes: a node whose parent entry is negative or
/// not smaller than its own index is a root, every other node is a child of its parent
/// in index order. Every read costs one call and `textBytes` + 1 bytes and shows the
/// node; the read nodes are planned with 12 ref bytes, the text cap and `maxNodes` refs.
SimulatedWalk simulateWalk(const std::vector<int>& parents, const std::vector<std::string>& roles,
                           std::int64_t textBytes, std::int64_t maxNodes);

}  // namespace pilotd
