// Role tables, read budget and tab-group plan of the Accessibility walk.
#include "pilotd/accessibility/walk_rules.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pilotd {

namespace {

// Answers questions about roles, sizes and tabs from fixed tables and plain arithmetic, with no
// state between calls. The role tests are exact, case-sensitive lookups. A tab group is planned
// from TabKid entries whose active flag is already set, and isActiveTab is the test for such a
// flag on a node. The array size must match the list: an entry too many does not compile, and one
// too few leaves an empty name that an empty role would match.
constexpr std::array<std::string_view, 26> kInteractiveRoles = {"AXButton",
                                                                "AXCheckBox",
                                                                "AXRadioButton",
                                                                "AXTextField",
                                                                "AXTextArea",
                                                                "AXComboBox",
                                                                "AXPopUpButton",
                                                                "AXMenuButton",
                                                                "AXMenuItem",
                                                                "AXMenuBarItem",
                                                                "AXLink",
                                                                "AXSlider",
                                                                "AXIncrementor",
                                                                "AXRow",
                                                                "AXCell",
                                                                "AXTab",
                                                                "AXDisclosureTriangle",
                                                                "AXSearchField",
                                                                "AXSegmentedControl",
                                                                "AXColorWell",
                                                                "AXOutline",
                                                                "AXTable",
                                                                "AXList",
                                                                "AXScrollArea",
                                                                "AXWebArea",
                                                                "AXWindow"};

// Apart from AXBrowser and AXGrid these roles are also in the interactive table, so the two tests
// do not exclude each other.
constexpr std::array<std::string_view, 7> kContentRoles = {
    "AXWebArea", "AXTable", "AXOutline", "AXList", "AXBrowser", "AXGrid", "AXMenuBarItem"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view role) {
  return std::find(table.begin(), table.end(), role) != table.end();
}

bool isTab(const TabKid& kid) {
  // The subrole counts by itself, so an AXButton with the subrole AXTabButton is a tab.
  return kid.role == "AXRadioButton" || kid.role == "AXTab" || kid.subrole == "AXTabButton";
}

}  // namespace

bool isInteractiveRole(std::string_view role) {
  return contains(kInteractiveRoles, role);
}

bool isContentRole(std::string_view role) {
  return contains(kContentRoles, role);
}

std::int64_t walkReadBudget(std::int64_t maxNodes) {
  // Half the node limit is added, at most 250, and the sum is capped at 2250: 100 gives 150, 501
  // gives 751, and 5000 gives 2250.
  return std::min<std::int64_t>(maxNodes + std::min<std::int64_t>(maxNodes / 2, 250), 2250);
}

bool isActiveTab(const AXNode& kid) {
  if (kid.selected) return true;
  if (!kid.value) return false;
  // Integers must equal 1 exactly, while doubles lose their fraction first: 1.7 is active, 0.9 and
  // 2.0 are not.
  if (const auto* i = std::get_if<std::int64_t>(&*kid.value)) return *i == 1;
  if (const auto* d = std::get_if<double>(&*kid.value)) return std::trunc(*d) == 1.0;
  return false;
}

TabGroupPlan tabGroupPlan(const std::vector<TabKid>& kids) {
  TabGroupPlan plan;
  bool activeKept = false;
  // Each kid is either kept or counted as hidden, so both numbers add up to the input size, and
  // keep stays in ascending order. Tabs before the active one are hidden too.
  for (int i = 0; i < static_cast<int>(kids.size()); ++i) {
    const TabKid& kid = kids[static_cast<std::size_t>(i)];
    if (!isTab(kid)) {
      plan.keep.push_back(i);
    } else if (kid.active && !activeKept) {
      activeKept = true;
      plan.keep.push_back(i);
    } else {
      ++plan.hiddenTabs;
    }
  }
  return plan;
}

}  // namespace pilotd
