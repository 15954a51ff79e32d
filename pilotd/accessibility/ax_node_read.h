// Turning the answer of one batched attribute read (`kSnapshotAttrs`) into an AXNode
// and the element's children. Pure: it only looks at the values the platform gave.
#pragma once

#include <vector>

#include "pilotd/accessibility/ax_node.h"
#include "platform/desktop/ax_element.h"

namespace pilotd {

/// One element as the walk read it.
struct NodeRead {
  AXNode node;                                       ///< the empty node when the read failed
  std::vector<orv::desktop::AXElementRef> children;  ///< empty when missing
};

/// The node of a batched read of `kSnapshotAttrs`. A failed call, or an answer that is
/// not one slot per attribute, gives the empty node; a slot with an error or a value of
/// the wrong type counts as missing. A boolean AXValue is kept as the number 1 or 0, and
/// AXChildren counts only when every member is an element.
NodeRead axNodeFromRead(const orv::desktop::AXResult<std::vector<orv::desktop::AXRead>>& read);

}  // namespace pilotd
