// Tests of the snapshot planner: plan nodes from shapes, the choosing passes, omitted
// and summary rows, and invariants over generated trees.
#include "pilotd/accessibility/snapshot_plan.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <set>

#include "pilotd/accessibility/snapshot_text.h"

namespace pilotd {
namespace {

// Rows in the compact form "n3", "o6@1", "s6".
std::vector<std::string> render(const std::vector<SnapRow>& rows) {
  std::vector<std::string> out;
  for (const SnapRow& r : rows) {
    switch (r.kind) {
      case SnapRow::Kind::node:
        out.push_back("n" + std::to_string(r.index));
        break;
      case SnapRow::Kind::omitted:
        out.push_back("o" + std::to_string(r.count) + "@" + std::to_string(r.indent));
        break;
      case SnapRow::Kind::summary:
        out.push_back("s" + std::to_string(r.count));
        break;
    }
  }
  return out;
}

std::vector<std::string> nodeRows(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("n" + std::to_string(i));
  return out;
}

std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

SnapPlanNode pn(int parent, int indent, std::int64_t bytes, int group = -1,
                bool outsideContent = false, std::int64_t refs = 1) {
  return {parent, indent, bytes, refs, outsideContent, group};
}

// Bytes of the text the rows stand for.
std::int64_t rowBytes(const std::vector<SnapPlanNode>& plan, const std::vector<SnapRow>& rows) {
  std::int64_t total = 0;
  for (const SnapRow& r : rows) {
    if (r.kind == SnapRow::Kind::node) total += plan[static_cast<std::size_t>(r.index)].bytes;
    if (r.kind == SnapRow::Kind::omitted) {
      total += static_cast<std::int64_t>(omittedLine(r.count, r.indent).size()) + 1;
    }
    if (r.kind == SnapRow::Kind::summary) {
      total += static_cast<std::int64_t>(omittedSummary(r.count).size()) + 1;
    }
  }
  return total;
}

WalkShape shape(std::string role, std::vector<int> kids = {}, bool shown = true,
                std::int64_t textBytes = 10, std::vector<std::int64_t> pseudo = {}) {
  WalkShape s;
  s.role = std::move(role);
  s.kids = std::move(kids);
  s.shown = shown;
  s.textBytes = textBytes;
  s.pseudoBytes = std::move(pseudo);
  return s;
}

TEST(WalkPlanNodes, LevelsBytesOutsideContentAndGroups) {
  // 0 window
  //   1 group (no line)
  //     2 button (two action lines)
  //   3 toolbar
  //     4 static text
  //   5 web area
  //     6 group
  //       7 button
  //       8 list (content inside content keeps the outer group)
  //         9 text (focused)
  //   10 static text
  std::vector<WalkShape> shapes = {shape("AXWindow", {1, 3, 5, 10}),
                                   shape("AXGroup", {2}, false),
                                   shape("AXButton", {}, true, 10, {20, 30}),
                                   shape("AXToolbar", {4}),
                                   shape("AXStaticText"),
                                   shape("AXWebArea", {6}),
                                   shape("AXGroup", {7, 8}),
                                   shape("AXButton"),
                                   shape("AXList", {9}),
                                   shape("AXStaticText"),
                                   shape("AXStaticText"),
                                   shape("AXButton")};  // 11: a second root
  shapes[9].focused = true;
  const PlanNodes got = walkPlanNodes(shapes, {0, 11}, 12);
  EXPECT_EQ(got.order, (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  const std::vector<SnapPlanNode> want = {
      pn(-1, 0, 12 + 10 + 1),                                                      // window
      {0, 1, (14 + 10 + 1) + (14 + 2 + 20 + 1) + (14 + 2 + 30 + 1), 3, true, -1},  // button
      pn(0, 1, 14 + 10 + 1, -1, true),                                             // toolbar
      pn(2, 2, 16 + 10 + 1, -1, true),   // text in toolbar
      pn(0, 1, 14 + 10 + 1),             // web area
      pn(4, 2, 16 + 10 + 1, 5),          // group in web area
      pn(5, 3, 18 + 10 + 1, 5),          // button in content
      pn(5, 3, 18 + 10 + 1, 5),          // list
      pn(7, 4, 20 + 10 + 1, 5, true),    // focused text
      pn(0, 1, 14 + 10 + 1),             // static text
      pn(-1, 0, 12 + 10 + 1, -1, true),  // second root
  };
  EXPECT_EQ(got.plan, want);
}

TEST(RefBytes, PrefixColonPositionAndBlank) {
  EXPECT_EQ(refBytes("s12", 500), 3 + 3 + 3);
  EXPECT_EQ(refBytes("a1x9kq.s12", 2000), 10 + 3 + 4);
}

TEST(PlanSnapshot, EverythingFits) {
  const std::vector<SnapPlanNode> plan = {pn(-1, 0, 100), pn(0, 1, 100), pn(1, 2, 100)};
  EXPECT_EQ(render(planSnapshot(plan, 300, 3)), (std::vector<std::string>{"n0", "n1", "n2"}));
  EXPECT_TRUE(planSnapshot({}, 300, 3).empty());
  EXPECT_TRUE(planSnapshot({}, 0, 0).empty());
}

TEST(PlanSnapshot, ReserveKeepsRoomForOmittedLines) {
  struct Case {
    std::int64_t budget;
    int chosen;  // nodes of 100 bytes that fit budget - reserve
  };
  const Case cases[] = {{32768, 307}, {8000, 70}};  // reserves 2048 and 1000
  std::vector<SnapPlanNode> plan = {pn(-1, 0, 100)};
  for (int i = 0; i < 400; ++i) plan.push_back(pn(0, 1, 100));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    const auto rows = planSnapshot(plan, c.budget, 1000);
    const auto hidden = static_cast<int>(plan.size()) - c.chosen;
    EXPECT_EQ(render(rows), cat(nodeRows(0, c.chosen - 1), {"o" + std::to_string(hidden) + "@1",
                                                            "s" + std::to_string(hidden)}));
    EXPECT_LE(rowBytes(plan, rows), c.budget);
  }
}

TEST(PlanSnapshot, RefLimitOnAWindowOfTenButtons) {
  std::vector<WalkShape> shapes = {shape("AXWindow", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})};
  for (int i = 0; i < 10; ++i) shapes.push_back(shape("AXButton"));
  const PlanNodes nodes = walkPlanNodes(shapes, {0}, 12);
  EXPECT_EQ(render(planSnapshot(nodes.plan, kAXSnapshotTextCap, 5)),
            (std::vector<std::string>{"n0", "n1", "n2", "n3", "n4", "o6@1", "s6"}));
}

TEST(PlanSnapshot, FocusedFieldDeepInContentComesFirst) {
  // window > web area > 400 texts of 200 bytes, then group > group > focused field.
  std::vector<WalkShape> shapes = {shape("AXWindow", {1}), shape("AXWebArea")};
  for (int i = 0; i < 400; ++i) {
    shapes[1].kids.push_back(static_cast<int>(shapes.size()));
    shapes.push_back(shape("AXStaticText", {}, true, 200));
  }
  const int outer = static_cast<int>(shapes.size());
  shapes[1].kids.push_back(outer);
  shapes.push_back(shape("AXGroup", {outer + 1}));
  shapes.push_back(shape("AXGroup", {outer + 2}));
  shapes.push_back(shape("AXTextField"));
  shapes.back().focused = true;
  const PlanNodes nodes = walkPlanNodes(shapes, {0}, 12);
  const int field = static_cast<int>(nodes.plan.size()) - 1;
  const auto rows = render(planSnapshot(nodes.plan, kAXSnapshotTextCap, 2000));
  // The chain window, web area, group, group, field is all there; the texts after the
  // last one that fits are cut.
  for (const int p : {0, 1, field - 2, field - 1, field}) {
    SCOPED_TRACE(p);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "n" + std::to_string(p)), rows.end());
  }
  EXPECT_EQ(rows.back().front(), 's');
}

TEST(PlanSnapshot, SmallGroupWholeLargeGroupTheRest) {
  // 0 window (10520 bytes), 1 list A with ten items of 100 bytes (1000 in all),
  // 12 list B with a thousand items of 100 bytes; 20000 bytes left after the free pass.
  std::vector<SnapPlanNode> plan = {pn(-1, 0, 10520), pn(0, 1, 100)};
  for (int i = 0; i < 10; ++i) plan.push_back(pn(1, 2, 100, 1));
  plan.push_back(pn(0, 1, 100));
  for (int i = 0; i < 1000; ++i) plan.push_back(pn(12, 2, 100, 12));
  const auto rows = planSnapshot(plan, kAXSnapshotTextCap, 2000);
  // A takes 1000 of its 10000 share; B gets the remaining 19000: 190 items.
  EXPECT_EQ(render(rows), cat(nodeRows(0, 12 + 190), {"o810@2", "s810"}));
}

TEST(PlanSnapshot, LargeElementStopsItsGroup) {
  const std::vector<SnapPlanNode> plan = {pn(-1, 0, 100),     pn(0, 1, 100),    pn(1, 2, 100, 1),
                                          pn(1, 2, 50000, 1), pn(1, 2, 100, 1), pn(1, 2, 100, 1)};
  EXPECT_EQ(render(planSnapshot(plan, kAXSnapshotTextCap, 100)),
            (std::vector<std::string>{"n0", "n1", "n2", "o3@2", "s3"}));
}

TEST(PlanSnapshot, ControlChainOutsideContentThatDoesNotFitIsSkipped) {
  // 0 window; 1 huge group > 2 button; 3 small group > 4 button.
  const std::vector<SnapPlanNode> plan = {pn(-1, 0, 100), pn(0, 1, 40000), pn(1, 2, 100, -1, true),
                                          pn(0, 1, 100), pn(3, 2, 100, -1, true)};
  EXPECT_EQ(render(planSnapshot(plan, kAXSnapshotTextCap, 100)),
            (std::vector<std::string>{"n0", "n3", "n4", "o2@1", "s2"}));
}

TEST(PlanSnapshot, ControlsOutsideContentGoShallowestFirst) {
  // Refs for three nodes: the window, then the shallow button wins over the deep one
  // that comes earlier in text order.
  const std::vector<SnapPlanNode> plan = {pn(-1, 0, 10), pn(0, 1, 10), pn(1, 2, 10, -1, true),
                                          pn(0, 1, 10, -1, true)};
  EXPECT_EQ(render(planSnapshot(plan, kAXSnapshotTextCap, 2)),
            (std::vector<std::string>{"n0", "n3", "o2@1", "s2"}));
}

TEST(PlanSnapshot, OmittedLineThatWouldOverflowIsLeftOut) {
  // Budget 900: reserve 112, so the nodes use 788; the summary (102 bytes) still fits
  // the budget, the omitted line (24 more) would not.
  std::vector<SnapPlanNode> plan = {pn(-1, 0, 88)};
  for (int i = 0; i < 20; ++i) plan.push_back(pn(0, 1, 100));
  const auto rows = planSnapshot(plan, 900, 100);
  EXPECT_EQ(render(rows), cat(nodeRows(0, 7), {"s13"}));
  EXPECT_EQ(rowBytes(plan, rows), 788 + 102);
}

TEST(PlanSnapshot, UnchosenRootCountsOnlyInTheSummary) {
  const std::vector<SnapPlanNode> plan = {pn(-1, 0, 100), pn(-1, 0, 50000), pn(1, 1, 10)};
  EXPECT_EQ(render(planSnapshot(plan, kAXSnapshotTextCap, 100)),
            (std::vector<std::string>{"n0", "s2"}));
}

TEST(PlanSnapshot, NestedOmittedLinesCloseInnermostFirst) {
  // 0 root > 1 list (group) > items 2..5; root > 6 huge text (free pass can't take it).
  const std::vector<SnapPlanNode> plan = {pn(-1, 0, 10),      pn(0, 1, 10),    pn(1, 2, 10, 1),
                                          pn(1, 2, 31000, 1), pn(1, 2, 10, 1), pn(1, 2, 10, 1),
                                          pn(0, 1, 31000)};
  EXPECT_EQ(render(planSnapshot(plan, kAXSnapshotTextCap, 100)),
            (std::vector<std::string>{"n0", "n1", "n2", "o3@2", "o1@1", "s4"}));
}

TEST(PlanSnapshot, HugeIndentIsMeasuredNotBuilt) {
  const std::vector<SnapPlanNode> plan = {pn(-1, std::numeric_limits<int>::max(), 10),
                                          pn(0, 1, 40000)};
  EXPECT_EQ(render(planSnapshot(plan, 1000, 10)), (std::vector<std::string>{"n0", "s1"}));
}

TEST(PlanSnapshot, MalformedParentsReadAsRoots) {
  // Parents that point forward or at the node itself must not loop.
  const std::vector<SnapPlanNode> plan = {pn(1, 0, 10), pn(1, 0, 10), pn(7, 0, 40000)};
  EXPECT_EQ(render(planSnapshot(plan, 1000, 10)), (std::vector<std::string>{"n0", "n1", "s1"}));
}

// Invariants over generated trees.
TEST(PlanSnapshot, InvariantsOverGeneratedTrees) {
  const std::string roles[] = {"AXWindow",  "AXGroup",     "AXButton", "AXStaticText",
                               "AXToolbar", "AXWebArea",   "AXList",   "AXTable",
                               "AXRow",     "AXTextField", "AXCell",   "AXScrollArea"};
  std::mt19937_64 rng(20261217);
  const auto pick = [&](std::uint64_t n) { return static_cast<int>(rng() % n); };
  for (int iteration = 0; iteration < 300; ++iteration) {
    SCOPED_TRACE(iteration);
    const int count = 1 + pick(iteration % 10 == 0 ? 4000 : 400);
    std::vector<WalkShape> shapes(static_cast<std::size_t>(count));
    std::vector<int> roots;
    for (int i = 0; i < count; ++i) {
      WalkShape& s = shapes[static_cast<std::size_t>(i)];
      s.role = roles[pick(std::size(roles))];
      s.shown = pick(10) < 8;
      s.focused = pick(50) == 0;
      s.textBytes = 1 + pick(300);
      for (int k = pick(8) == 0 ? pick(4) : 0; k > 0; --k) s.pseudoBytes.push_back(10 + pick(40));
      if (i == 0 || pick(100) == 0) {
        roots.push_back(i);
      } else {
        shapes[static_cast<std::size_t>(pick(static_cast<std::uint64_t>(i)))].kids.push_back(i);
      }
    }
    const std::int64_t budget = 1000 + pick(40000);
    const std::int64_t maxRefs = 1 + pick(2000);
    const PlanNodes nodes = walkPlanNodes(shapes, roots, 12);
    const auto& plan = nodes.plan;
    const auto rows = planSnapshot(plan, budget, maxRefs);

    std::set<int> chosen;
    std::int64_t refs = 0;
    int lastNode = -1;
    std::int64_t summary = 0;
    for (const SnapRow& r : rows) {
      if (r.kind == SnapRow::Kind::node) {
        EXPECT_GT(r.index, lastNode);  // text order
        lastNode = r.index;
        chosen.insert(r.index);
        refs += plan[static_cast<std::size_t>(r.index)].refs;
      }
      if (r.kind == SnapRow::Kind::summary) summary = r.count;
    }
    const auto unchosen = static_cast<std::int64_t>(plan.size() - chosen.size());
    EXPECT_LE(rowBytes(plan, rows), budget);
    EXPECT_LE(refs, maxRefs);
    EXPECT_EQ(summary, unchosen);
    EXPECT_EQ(rows.empty() || rows.back().kind == SnapRow::Kind::summary, unchosen > 0);

    // Every chosen node's shown ancestors are chosen; every unchosen node counts for its
    // nearest chosen ancestor.
    std::map<int, std::int64_t> hiddenUnder;
    for (int p = 0; p < static_cast<int>(plan.size()); ++p) {
      int q = plan[static_cast<std::size_t>(p)].parent;
      if (chosen.count(p)) {
        for (; q != -1; q = plan[static_cast<std::size_t>(q)].parent) EXPECT_TRUE(chosen.count(q));
        continue;
      }
      while (q != -1 && !chosen.count(q)) q = plan[static_cast<std::size_t>(q)].parent;
      ++hiddenUnder[q];
    }
    // Each omitted line closes the nearest node row one level up and gives its count.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].kind != SnapRow::Kind::omitted) continue;
      std::size_t j = i;
      while (rows[j].kind != SnapRow::Kind::node ||
             plan[static_cast<std::size_t>(rows[j].index)].indent != rows[i].indent - 1) {
        ASSERT_GT(j, 0U);
        --j;
      }
      EXPECT_EQ(rows[i].count, hiddenUnder[rows[j].index]);
    }
  }
}

}  // namespace
}  // namespace pilotd
