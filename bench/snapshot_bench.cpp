// The snapshot budget path every ax_snapshot runs (plan the walk's tree under the text
// cap, write the planned lines) and the quoting of long labels and values.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pilotd/accessibility/ax_node.h"
#include "pilotd/accessibility/element_ref.h"
#include "pilotd/accessibility/snapshot_text.h"
#include "pilotd/accessibility/walk_tree.h"

namespace {

using pilotd::WalkNode;

// Appends a shown node (no element handle: writing only copies it) under `parent`.
int add(std::vector<WalkNode>& tree, int parent, const std::string& role, const std::string& title,
        const std::string& value = "") {
  WalkNode n;
  n.parent = parent;
  n.depth = parent < 0 ? 0 : tree[static_cast<std::size_t>(parent)].depth + 1;
  n.role = role;
  n.shown = true;
  n.text =
      pilotd::describe(pilotd::makeAXNode(role, "", title, "", value, "", false, false, false));
  tree.push_back(std::move(n));
  const int index = static_cast<int>(tree.size()) - 1;
  if (parent >= 0) tree[static_cast<std::size_t>(parent)].kids.push_back(index);
  return index;
}

// A mail window: a toolbar of buttons, then a list of `rows` messages in a scroll area.
std::vector<WalkNode> listWindow(int rows) {
  std::vector<WalkNode> tree;
  const int window = add(tree, -1, "AXWindow", "Inbox (3,112 messages)");
  const int toolbar = add(tree, window, "AXToolbar", "");
  for (const char* b : {"Get Mail", "Archive", "Delete", "Reply", "Forward", "Flag"}) {
    add(tree, toolbar, "AXButton", b);
  }
  const int list = add(tree, add(tree, window, "AXScrollArea", ""), "AXList", "Messages");
  for (int i = 0; i < rows; ++i) {
    add(tree, list, "AXStaticText", "",
        "Re: quarterly figures, draft " + std::to_string(i) + " \u2014 see the attached sheet");
  }
  return tree;
}

// A page nesting `depth` groups, each with a link beside the next group.
std::vector<WalkNode> deepPage(int depth) {
  std::vector<WalkNode> tree;
  int group = add(tree, add(tree, -1, "AXWindow", "Deep page"), "AXWebArea", "Page");
  for (int i = 0; i < depth; ++i) {
    add(tree, group, "AXLink", "Section " + std::to_string(i));
    group = add(tree, group, "AXGroup", "");
  }
  return tree;
}

void planAndWrite(benchmark::State& state, const std::vector<WalkNode>& tree, bool write) {
  const std::int64_t maxNodes = state.range(1);
  const std::string prefix = pilotd::refPrefix("a1", 3);
  for (auto _ : state) {
    pilotd::WalkPlan plan = pilotd::planWalk(tree, {0}, prefix, maxNodes);
    if (write) {
      benchmark::DoNotOptimize(
          pilotd::joinSnapshotLines(pilotd::writeSnapshot(tree, plan, prefix).lines));
    }
    benchmark::DoNotOptimize(plan);
  }
  state.counters["nodes"] = static_cast<double>(tree.size());
}

void planList(benchmark::State& state) {
  planAndWrite(state, listWindow(static_cast<int>(state.range(0))), false);
}
void planWriteList(benchmark::State& state) {
  planAndWrite(state, listWindow(static_cast<int>(state.range(0))), true);
}
void planWriteDeep(benchmark::State& state) {
  planAndWrite(state, deepPage(static_cast<int>(state.range(0))), true);
}
// {rows, max_nodes}: the default max_nodes with what the walk reads for it, and the
// largest max_nodes over a list longer than any walk reads.
BENCHMARK(planList)->Args({750, 500})->Args({3000, 2000})->Unit(benchmark::kMicrosecond);
BENCHMARK(planWriteList)->Args({750, 500})->Args({3000, 2000})->Unit(benchmark::kMicrosecond);
BENCHMARK(planWriteDeep)->Args({400, 500})->Unit(benchmark::kMicrosecond);

// A long text value cut to the label limit (200) or the text-area limit (2000).
void quoteLongText(benchmark::State& state) {
  std::string text;
  const std::string unit = state.range(1) != 0 ? "e\u0301\u0323 \"a\"\n" : "plain text ";
  while (text.size() < 20000) text += unit;
  const auto max = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(pilotd::quoted(text, max));
}
BENCHMARK(quoteLongText)->ArgNames({"max", "marks"})->ArgsProduct({{200, 2000}, {0, 1}});

}  // namespace
