// The fixed rules of the Accessibility walk that need no element: role tables, the
// read budget, and which kids of a browser's tab group are walked.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pilotd/accessibility/ax_node.h"

namespace pilotd {

/// Most nodes the walk's tree may hold.
inline constexpr int kWalkTreeCap = 20000;
/// Text bytes after which no node inside a content container is read.
inline constexpr std::int64_t kWalkContentBytes = 40960;
/// How long a whole walk (reading and the pseudo pass) may take.
inline constexpr std::chrono::seconds kAXSnapshotDeadline{3};
/// Menu-bar items the walk skips (the Apple menu and the app menu).
inline constexpr int kSystemMenuCount = 2;

/// Roles shown under the interactive-only filter even without a label.
bool isInteractiveRole(std::string_view role);
/// Roles whose descendants are content (read after everything else, under a byte cap).
bool isContentRole(std::string_view role);

/// Reads a walk may make for a snapshot of `maxNodes` refs:
/// min(maxNodes + min(maxNodes / 2, 250), 2250).
std::int64_t walkReadBudget(std::int64_t maxNodes);

/// What the walk needs to know of one kid of a tab group.
struct TabKid {
  std::string role;
  std::string subrole;
  bool active = false;  ///< selected, or its value is a number whose integer part is 1
};

/// Which kids of a browser's tab group are walked: every kid that is no tab, and the
/// first active tab; the other tabs are hidden and counted.
struct TabGroupPlan {
  std::vector<int> keep;  ///< kid indices, in order
  int hiddenTabs = 0;
};

/// A kid is active when it is selected or its value is a number whose integer part is 1.
bool isActiveTab(const AXNode& kid);

TabGroupPlan tabGroupPlan(const std::vector<TabKid>& kids);

}  // namespace pilotd
