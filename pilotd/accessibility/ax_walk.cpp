// Reading an Accessibility tree breadth first, then planning and writing its lines.
#include "pilotd/accessibility/ax_walk.h"

#include <algorithm>
#include <chrono>

#include "pilotd/accessibility/ax_node_read.h"
#include "pilotd/accessibility/menu_bar.h"
#include "pilotd/core/window_helpers.h"

namespace pilotd {

namespace {

using orv::desktop::AXElementRef;

// The time-out goes on the element before the read, so one that does not answer holds the walk for
// about half a second.
NodeRead readNode(const AXElementRef& el) {
  el->setMessagingTimeout(kWalkElementTimeout);
  return readAXNode(*el);
}

// A failed read or a value that is no array gives an empty list. One member that is no usable
// element discards the whole list, so positions never shift; addMenuBar skips items by position.
std::vector<AXElementRef> childrenOf(const AXElementRef& el) {
  el->setMessagingTimeout(kWalkElementTimeout);
  const orv::desktop::AXRead read = el->attribute("AXChildren");
  const auto* list = read.ok() ? read.value.get<orv::desktop::AXValue::Array>() : nullptr;
  std::vector<AXElementRef> out;
  if (list == nullptr) return out;
  for (const orv::desktop::AXValue& member : *list) {
    const AXElementRef* child = member.get<AXElementRef>();
    if (child == nullptr || !*child) return {};
    out.push_back(*child);
  }
  return out;
}

std::string titleOf(const AXElementRef& el) {
  el->setMessagingTimeout(kWalkElementTimeout);
  const orv::desktop::AXRead read = el->attribute("AXTitle");
  const std::string* title = read.ok() ? read.value.get<std::string>() : nullptr;
  return title ? *title : std::string();
}

// The element's action names in the app's order; any failure gives none.
std::vector<std::string> actionNamesOf(const AXElementRef& el) {
  const auto read = el->actionNames();
  return read.ok() ? read.value : std::vector<std::string>{};
}

// `kids` is the number of children read, so a childless unlabeled group still gets a line.
bool isTransparentGroup(const AXNode& node, std::size_t kids) {
  return (node.role == "AXGroup" || node.role == "AXSplitGroup") && kids == 1 && node.label.empty();
}

}  // namespace

orv::desktop::Clock::TimePoint snapshotDeadline(const orv::desktop::Clock& clock) {
  return clock.now() + kAXSnapshotDeadline;
}

AXWalk::AXWalk(WalkOptions options, WalkEnv env)
    : options_(std::move(options)), env_(std::move(env)) {}

// The limit itself still counts as in time. The clock is looked at between reads, so a read under
// way runs to its end.
bool AXWalk::pastDeadline() const {
  return env_.clock.now() > env_.deadline;
}

// The tree is addressed by index everywhere, since its storage moves as it grows.
void AXWalk::addRoot(AXElementRef el, int depth, bool menu) {
  WalkNode node;
  node.el = std::move(el);
  node.depth = depth;
  node.menu = menu;
  tree_.push_back(std::move(node));
  const int index = static_cast<int>(tree_.size()) - 1;
  roots_.push_back(index);
  queue_.push(index, false);
}

void AXWalk::addMenuBar(const AXElementRef& menuBar, std::string_view appName) {
  const std::vector<AXElementRef> items = childrenOf(menuBar);
  // The system menus are passed over by position, without reading their titles. A shorter list
  // gives no roots.
  for (std::size_t k = static_cast<std::size_t>(kSystemMenuCount); k < items.size(); ++k) {
    if (pastDeadline()) {
      truncated_ = true;
      return;
    }
    if (isSystemMenuTitle(titleOf(items[k]), appName)) continue;
    addRoot(items[k], 1, true);
  }
}

void AXWalk::readAll() {
  queue_.budget = walkReadBudget(options_.maxNodes);
  while (queue_.calls < queue_.budget) {
    const std::optional<int> next = queue_.pop();
    if (!next) break;
    if (pastDeadline()) {
      truncated_ = true;
      break;
    }
    visit(*next);
  }
  if (queue_.cut()) truncated_ = true;
}

// Ends in one of four ways: dropped, skipped with its subtree, passed through to its kids, or
// shown. Each way that reads the node charges the queue once.
void AXWalk::visit(int i) {
  const auto at = static_cast<std::size_t>(i);
  // The limit is inclusive: with maxDepth 2, a node at depth 3 is dropped before it costs a read.
  if (tree_[at].depth > options_.maxDepth) {
    truncated_ = true;
    return;
  }
  ++visited_;
  if (visited_ % kWalkAbortEvery == 0 && env_.checkAbort) env_.checkAbort();

  NodeRead read = readNode(tree_[at].el);
  const AXNode& node = read.node;
  // Kept even for nodes without a line, because addKids judges by the parent's role whether kids
  // are content.
  tree_[at].role = node.role;
  tree_[at].subrole = node.subrole;

  if (walkSkipsRole(node.role)) {
    queue_.charge(1, 0);
    return;
  }
  if (isTransparentGroup(node, read.children.size())) {
    queue_.charge(1, 0);
    addKids(i, read.children);
    return;
  }

  // Calls to charge: one for the node, plus one per tab probed below. A group of 31 kids costs 32,
  // and kept kids are charged again on their own visit.
  std::int64_t calls = 1;
  int hiddenTabs = 0;
  if (options_.browser && node.role == "AXTabGroup") {
    // A browser window may hold hundreds of tabs; only the active one is walked. The
    // deadline is checked per tab so a huge tab group of a slow app cannot keep the
    // app's lock past the walk's time limit.
    std::vector<TabKid> tabs;
    for (const AXElementRef& kid : read.children) {
      if (pastDeadline()) {
        truncated_ = true;
        break;
      }
      const AXNode kidNode = readNode(kid).node;
      tabs.push_back({kidNode.role, kidNode.subrole, isActiveTab(kidNode)});
    }
    calls = static_cast<std::int64_t>(tabs.size()) + 1;
    const TabGroupPlan plan = tabGroupPlan(tabs);
    std::vector<AXElementRef> kept;
    // `tabs` is a prefix of the children in the same order, so the plan's indexes fit both. Kids
    // not probed before the deadline drop out here.
    for (int k : plan.keep) kept.push_back(read.children[static_cast<std::size_t>(k)]);
    read.children = std::move(kept);
    hiddenTabs = plan.hiddenTabs;
  }

  // Only the line is left out; the kids are still walked and may be shown.
  if (options_.interactiveOnly && !isInteractiveRole(node.role) && node.label.empty()) {
    queue_.charge(calls, 0);
    addKids(i, read.children);
    return;
  }

  // This reference must not be used after addKids, whose appends can move the tree.
  WalkNode& shown = tree_[at];
  shown.shown = true;
  shown.focused = node.focused;
  shown.text = describe(node);
  if (hiddenTabs > 0) shown.text += " other_tabs=" + std::to_string(hiddenTabs);
  shown.actionable = !shown.menu && pseudoEligible(node.role, node.subrole, options_.browser);
  queue_.charge(calls, static_cast<std::int64_t>(shown.text.size()) + 1);
  addKids(i, read.children);
}

void AXWalk::addKids(int i, const std::vector<AXElementRef>& kids) {
  std::size_t keep = kids.size();
  // Compared before subtracting, since the unsigned difference would wrap to a huge room if the
  // tree were over the cap.
  const std::size_t room = tree_.size() >= static_cast<std::size_t>(kWalkTreeCap)
                               ? 0
                               : static_cast<std::size_t>(kWalkTreeCap) - tree_.size();
  if (keep > room) {
    truncated_ = true;
    keep = room;
  }
  // The first append below can leave this reference dangling, so what the kids inherit is copied
  // out before the loop.
  const WalkNode& parent = tree_[static_cast<std::size_t>(i)];
  const bool inContent = parent.inContent || isContentRole(parent.role);
  const int depth = parent.depth + 1;
  const bool menu = parent.menu;
  for (std::size_t k = 0; k < keep; ++k) {
    WalkNode child;
    child.el = kids[k];
    child.parent = i;
    child.depth = depth;
    child.menu = menu;
    child.inContent = inContent;
    tree_.push_back(std::move(child));
    const int index = static_cast<int>(tree_.size()) - 1;
    tree_[static_cast<std::size_t>(i)].kids.push_back(index);
    queue_.push(index, inContent);
  }
}

void AXWalk::finish() {
  WalkPlan plan = planWalk(tree_, roots_, options_.prefix, options_.maxNodes);
  bool anyPseudo = false;
  for (const SnapRow& row : plan.rows) {
    if (row.kind != SnapRow::Kind::node) continue;
    // A row's index points into plan.order, which in turn holds the tree index.
    WalkNode& node =
        tree_[static_cast<std::size_t>(plan.order[static_cast<std::size_t>(row.index)])];
    if (!node.actionable) continue;
    if (pastDeadline()) {
      truncated_ = true;
      // The remaining rows go without pseudo actions, but their lines are still written.
      break;
    }
    node.pseudos = pseudoActions(actionNamesOf(node.el), node.role, node.subrole, options_.browser);
    anyPseudo = anyPseudo || !node.pseudos.empty();
  }
  // Pseudo actions take refs of their own, so later rows must be renumbered.
  if (anyPseudo) plan = planWalk(tree_, roots_, options_.prefix, options_.maxNodes);
  out_ = writeSnapshot(tree_, plan, options_.prefix);
  if (out_.truncated) truncated_ = true;
}

}  // namespace pilotd
