// One batched attribute read (`kSnapshotAttrs`) of an element, turned into an AXNode
// and the element's children. The conversion is pure: it only looks at the values the
// platform gave, so it is pinned with hand-made answers.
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

/// One batched read of `kSnapshotAttrs` from the element. The caller sets the element's
/// messaging time-out first; an element that cannot be read gives the empty node.
NodeRead readAXNode(const orv::desktop::AXElement& el);

}  // namespace pilotd
