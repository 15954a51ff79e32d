// The walk model against the real walk over the same generated trees: every node's line
// is padded to one length, so the model's single text size describes the real tree, and
// both must read the same nodes, cut alike and show the same nodes in the same order.
#include "pilotd/self_tests/walk_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "pilotd/accessibility/ax_walk.h"
#include "platform/sim/sim_accessibility.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::json::Value;

constexpr pid_t kPid = 300;

struct GeneratedTree {
  std::vector<int> parents;
  std::vector<std::string> roles;
};

// A random tree rooted at node 0 (the window); about one node in five is a content
// container.
GeneratedTree generate(int n, unsigned seed) {
  static const char* const kShown[] = {"AXButton", "AXToolbar", "AXStaticText", "AXCell",
                                       "AXRow", "AXImage", "AXLink"};
  static const char* const kContent[] = {"AXWebArea", "AXList", "AXTable", "AXOutline"};
  std::mt19937 random(seed);
  GeneratedTree tree{{-1}, {"AXWindow"}};
  for (int i = 1; i < n; ++i) {
    tree.parents.push_back(std::uniform_int_distribution<int>(0, i - 1)(random));
    tree.roles.push_back(std::uniform_int_distribution<int>(0, 4)(random) == 0
                             ? kContent[std::uniform_int_distribution<int>(0, 3)(random)]
                             : kShown[std::uniform_int_distribution<int>(0, 6)(random)]);
  }
  return tree;
}

// The title that makes a node's line `textBytes` long: its index, then dashes.
std::string paddedTitle(int index, const std::string& role, std::int64_t textBytes) {
  std::string title = "n" + std::to_string(index);
  const auto line = static_cast<std::int64_t>(role.size() + 3 + title.size());
  title.append(static_cast<std::size_t>(std::max<std::int64_t>(textBytes - line, 0)), '-');
  return title;
}

// The scene of one app whose window is node 0 and whose elements are the other nodes.
std::string sceneOf(const GeneratedTree& tree, std::int64_t textBytes) {
  std::vector<Value> nodes(tree.parents.size());
  for (std::size_t i = tree.parents.size(); i-- > 1;) {
    nodes[i]["role"] = tree.roles[i];
    nodes[i]["title"] = paddedTitle(static_cast<int>(i), tree.roles[i], textBytes);
    if (!nodes[i].contains("children")) nodes[i]["children"] = Value::array();
  }
  // Children in index order: fill from the last node up, then reverse each list.
  for (std::size_t i = tree.parents.size(); i-- > 1;)
    nodes[static_cast<std::size_t>(tree.parents[i])]["children"].push_back(nodes[i]);
  Value kids = nodes[0].value("children", Value::array());
  std::reverse(kids.begin(), kids.end());
  const std::function<void(Value&)> order = [&order](Value& node) {
    if (!node.contains("children")) return;
    std::reverse(node["children"].begin(), node["children"].end());
    for (Value& kid : node["children"]) order(kid);
  };
  for (Value& kid : kids) order(kid);
  Value scene = Value::parse(R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0,
      "width": 1440, "height": 900}}], "apps": [{"pid": 300, "bundle_id": "com.example.notes",
      "name": "Notes"}]})");
  scene["windows"] = Value::array(
      {{{"number", 7},
        {"pid", kPid},
        {"title", paddedTitle(0, "AXWindow", textBytes)},
        {"bounds", {{"x", 10}, {"y", 10}, {"width", 800}, {"height", 600}}},
        {"children", kids}}});
  return orv::json::dump(scene);
}

// The real walk's reading, by the node indices in the lines' titles.
struct RealWalk {
  std::set<int> read;
  bool cut = false;
  std::vector<int> shown;
};

int indexOf(const std::string& text) {
  static const std::regex kTitle("\"n([0-9]+)-*\"");
  std::smatch m;
  return std::regex_search(text, m, kTitle) ? std::stoi(m[1]) : -1;
}

RealWalk walkReally(const std::string& sceneText, std::int64_t maxNodes) {
  orv::test::FakeClock clock;
  auto world = std::make_shared<orv::sim::World>(orv::test::sceneState(sceneText), clock);
  orv::sim::SimAccessibility ax(world);
  const auto window = ax.applicationElement(kPid)->attribute("AXMainWindow");
  // The model plans with 12 ref bytes: a prefix that gives the walk the same.
  WalkOptions options;
  options.prefix = std::string(static_cast<std::size_t>(9 - std::to_string(maxNodes).size()), 's');
  options.maxNodes = maxNodes;
  options.maxDepth = 60;
  AXWalk walk(options, {clock, nullptr, snapshotDeadline(clock)});
  walk.addRoot(*window.value.get<orv::desktop::AXElementRef>(), 0, false);
  walk.readAll();
  walk.finish();
  RealWalk real;
  for (const WalkNode& node : walk.tree()) {
    if (node.role.empty()) {
      real.cut = true;
    } else {
      real.read.insert(indexOf(node.text));
    }
  }
  for (const std::string& line : walk.lines())
    if (const int i = indexOf(line); i >= 0) real.shown.push_back(i);
  return real;
}

int depthOf(const GeneratedTree& tree) {
  std::vector<int> depth(tree.parents.size(), 0);
  for (std::size_t i = 1; i < depth.size(); ++i)
    depth[i] = depth[static_cast<std::size_t>(tree.parents[i])] + 1;
  return *std::max_element(depth.begin(), depth.end());
}

TEST(WalkModel, AgreesWithTheWalkOverGeneratedTrees) {
  struct Case {
    const char* name;
    int nodes;
    std::int64_t maxNodes;
    std::int64_t textBytes;
  } cases[] = {
      {"everything read and shown", 40, 500, 40},
      {"the read budget cuts", 400, 40, 40},
      {"the content byte cap and the planner cut", 1800, 2000, 60},
  };
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const GeneratedTree tree = generate(c.nodes, seed);
      ASSERT_LE(depthOf(tree), 60);
      const SimulatedWalk model = simulateWalk(tree.parents, tree.roles, c.textBytes, c.maxNodes);
      const RealWalk real = walkReally(sceneOf(tree, c.textBytes), c.maxNodes);
      EXPECT_EQ(std::set<int>(model.read.begin(), model.read.end()), real.read);
      EXPECT_EQ(model.read.size(), real.read.size());
      EXPECT_EQ(model.cut, real.cut);
      EXPECT_EQ(model.shown, real.shown);
    }
  }
}

TEST(WalkModel, RootsAndMalformedParents) {
  // Node 2 names a later parent and node 3 a negative one: both are roots, read after
  // node 0's child in the order they were queued.
  const SimulatedWalk walk =
      simulateWalk({-1, 0, 5, -7, 1}, {"AXWindow", "AXButton", "AXButton", "AXButton"}, 10, 500);
  EXPECT_EQ(walk.read, (std::vector<int>{0, 2, 3, 1}));
  EXPECT_FALSE(walk.cut);
  EXPECT_EQ(walk.shown.size(), 4u);
}

}  // namespace
}  // namespace pilotd
