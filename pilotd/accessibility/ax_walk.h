// One Accessibility walk: reads an app window (and on request its menu bar) breadth
// first into the tree of a snapshot, then plans it and writes its lines.
//
// Every element costs one batched read of ten attributes. Reading is bounded by a read
// budget that grows with max_nodes, a depth limit, a byte cap for content, a cap on the
// tree and a deadline; running into any of them never fails the walk, it only marks the
// snapshot truncated. Accessibility errors read as empty nodes. The one error that ends
// a walk is the abort check's (made every 50 visits), so an aborted agent stops within
// a bounded number of reads. Calling order: addRoot / addMenuBar, readAll, finish.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pilotd/accessibility/pseudo_actions.h"
#include "pilotd/accessibility/walk_queue.h"
#include "pilotd/accessibility/walk_tree.h"
#include "platform/desktop/ax_element.h"
#include "platform/desktop/clock.h"

namespace pilotd {

/// Messaging time-out of every element the walk reads, in seconds.
inline constexpr float kWalkElementTimeout = 0.5F;
/// Visits between two abort checks.
inline constexpr std::int64_t kWalkAbortEvery = 50;

/// What one walk is asked for.
struct WalkOptions {
  std::string prefix;            ///< ref prefix of the snapshot being made
  std::int64_t maxNodes = 500;   ///< most refs in the text (the caller clamps to 1..2000)
  std::int64_t maxDepth = 25;    ///< deepest level read (the caller clamps to 1..60)
  bool interactiveOnly = false;  ///< show only interactive or labeled elements
  bool browser = false;          ///< the app is browser-like
};

/// The walk's ties to its op: the clock, the op's abort check, which throws
/// (USER_TAKEOVER) once the agent is aborted, and the op's deadline, which also bounds
/// the reads the op made before the walk (`snapshotDeadline`).
struct WalkEnv {
  const orv::desktop::Clock& clock;
  std::function<void()> checkAbort;
  orv::desktop::Clock::TimePoint deadline;
};

/// kAXSnapshotDeadline from now on `clock`.
orv::desktop::Clock::TimePoint snapshotDeadline(const orv::desktop::Clock& clock);

class AXWalk {
 public:
  AXWalk(WalkOptions options, WalkEnv env);

  /// Adds a root: the window at depth 0, a menu-bar item at depth 1 with `menu` set.
  void addRoot(orv::desktop::AXElementRef el, int depth, bool menu);
  /// Adds the menu bar's items as roots, skipping the Apple menu, the app menu and any
  /// further item titled "Apple" or like the app. Reading the titles counts against the
  /// deadline: past it, the remaining items are left out and the walk is truncated.
  void addMenuBar(const orv::desktop::AXElementRef& menuBar, std::string_view appName);
  /// Reads the queued nodes within the limits; rethrows the abort check's error.
  void readAll();
  /// Plans the tree, fetches pseudo actions of the shown rows, plans again when any were
  /// found, and writes the lines with their element and action lists.
  void finish();

  [[nodiscard]] const std::vector<std::string>& lines() const { return out_.lines; }
  [[nodiscard]] const std::vector<orv::desktop::AXElementRef>& elements() const {
    return out_.elements;
  }
  [[nodiscard]] const std::vector<std::optional<AXPseudo>>& actions() const { return out_.actions; }
  /// Anything was left out, by the reading limits or by the planner.
  [[nodiscard]] bool truncated() const { return truncated_; }
  /// The nodes read so far.
  [[nodiscard]] std::int64_t visited() const { return visited_; }
  [[nodiscard]] const std::vector<WalkNode>& tree() const { return tree_; }

 private:
  [[nodiscard]] bool pastDeadline() const;
  void visit(int i);
  // Appends the kids of node i (within the tree cap) and queues them.
  void addKids(int i, const std::vector<orv::desktop::AXElementRef>& kids);

  WalkOptions options_;
  WalkEnv env_;
  std::vector<WalkNode> tree_;
  std::vector<int> roots_;
  WalkQueue queue_;
  SnapshotLines out_;
  bool truncated_ = false;
  std::int64_t visited_ = 0;
};

}  // namespace pilotd
