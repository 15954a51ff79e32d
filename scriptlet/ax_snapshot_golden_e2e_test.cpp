// pilotd's snapshot writer and the script parser tested against each other. The
// built `pilotd serve` snapshots the windows of tests/scenes/ax_grammar.json (quotes,
// escapes, bare and quoted values, flags, window controls, pseudo-action lines, a
// browser tab group, an actor's refs, the menu bar, a cut snapshot); its text must
// equal a golden file, and `scriptlet` must parse the same reply into one node per
// ref, in ref order, equal to a second golden file of nodes.
//
// A change to either side shows up here. After a deliberate change, rewrite the files
// with ORV_UPDATE_GOLDEN=1 ctest -R scriptlet_ax_snapshot_golden and review their diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/json/json.h"
#include "tests/fakes/script_hub/fake_hub.h"
#include "tests/hub/hub.h"
#include "tests/hub/script_rpc.h"

namespace scriptlet::test {
namespace {

using orv::json::Value;

std::string goldenPath(const std::string& name) {
  const char* source = std::getenv("ORV_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/golden/ax_snapshot_text/" + name;
}

// Compares `actual` with the golden file, or rewrites the file when asked to.
void expectGolden(const std::string& name, const std::string& actual) {
  const std::string path = goldenPath(name);
  const char* update = std::getenv("ORV_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "no golden file " << path;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str())
      << "differs from " << path << " (ORV_UPDATE_GOLDEN=1 rewrites it; review the diff)";
}

// Parses an axSnapshot reply in the script and returns the snapshot's fields and its
// nodes, each with its parent's ref and its children's refs in place of the nodes.
constexpr const char* kParseScript = R"js(
const app = await desktop.bindApp("Notebook");
const s = await app.axSnapshot();
return {
  epoch: s.epoch,
  nodeCount: s.nodeCount,
  truncated: s.truncated,
  nodes: s.nodes.map((n) => Object.assign({}, n, {
    parent: n.parent && n.parent.ref,
    children: n.children.map((c) => c.ref),
  })),
};
)js";

TEST(AXSnapshotGoldenE2eTest, WriterAndParserAgree) {
  orv::test::Hub::Options options;
  options.program = orv::test::builtProgram("pilotd/pilotd");
  options.env["ORV_DESKTOP_SIM_SCENE"] = orv::test::scenePath("ax_grammar.json");
  orv::test::Hub pilotd(options);
  ASSERT_TRUE(pilotd.ready());

  struct Case {
    const char* name;
    Value request;
  } cases[] = {
      {"notebook", {{"app", "Notebook"}}},
      {"notebook_actor_menubar",
       {{"app", "Notebook"}, {"include_menubar", true}, {"actor", {{"id", "agent-7"}}}}},
      {"notebook_cut", {{"app", "com.example.notebook"}, {"max_nodes", 6}}},
      {"safari_tabs", {{"app", "Safari"}}},
  };
  // One pilotd, one request at a time: the epochs in the refs are 1, 2, 3, 4.
  int id = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.request["op"] = "ax_snapshot";
    c.request["id"] = ++id;
    c.request["allowed_bundle_ids"] = {"com.example.notebook", "com.apple.Safari"};
    const Value reply = pilotd.request(c.request).value_or(Value::object());
    ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
    const std::string text = orv::json::getString(reply, "text").value_or("");
    expectGolden(std::string(c.name) + ".txt", text);

    const Value body = orv::test::scriptReplyFor(reply);
    FakeHub hub({{"bindApp", {Value::object(), std::nullopt}},
                 {"axSnapshot", {body["result"], std::nullopt}}});
    const Transcript t = hub.run(kParseScript);
    ASSERT_TRUE(t.done);
    const auto done = orv::json::parseObject(*t.done);
    ASSERT_TRUE(done && (*done)["ok"] == true) << *t.done;
    const Value& parsed = (*done)["value"];

    // Without the golden file: one node per ref, e1 to eN in order, N the node count.
    EXPECT_EQ(parsed["epoch"], reply["epoch"]);
    EXPECT_EQ(parsed["truncated"], reply["truncated"]);
    ASSERT_EQ(parsed["nodeCount"], reply["node_count"]);
    const Value& nodes = parsed["nodes"];
    ASSERT_EQ(Value(nodes.size()), reply["node_count"]);
    std::string lines;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const std::string ref = nodes[i]["ref"];
      EXPECT_TRUE(ref.ends_with("s" + reply["epoch"].dump() + ":e" + std::to_string(i + 1))) << ref;
      lines += orv::json::dump(nodes[i]) + "\n";
    }
    expectGolden(std::string(c.name) + ".nodes.jsonl", lines);
  }
}

}  // namespace
}  // namespace scriptlet::test
