// Fuzzes the script facade's snapshot text parser (parseAxTree) with any text, inside
// the bootstrap as a script meets it. The tree must hold together: each node is in the
// nodes list once, under its parent's children (or the roots) and deeper than its
// parent, frozen, found again by its ref, and the tree serialises as JSON.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "fuzz/recording_host.h"

using namespace scriptlet;

namespace {

constexpr const char* kCheck = R"js(
const lines = text.split("\n").length;
const t = desktop.parseAxTree(text);
if (t.nodes.length > lines) return "more nodes than lines";
let placed = t.roots.length;
for (const n of t.nodes) {
  if (!Object.isFrozen(n) || !Object.isFrozen(n.children)) return "not frozen " + n.ref;
  if (!Number.isInteger(n.depth) || n.depth < 0) return "bad depth " + n.ref;
  if ((n.parent === null) !== t.roots.includes(n)) return "root mismatch " + n.ref;
  for (const c of n.children) {
    if (c.parent !== n || c.depth <= n.depth) return "child mismatch " + c.ref;
  }
  placed += n.children.length;
  const found = t.get(n.ref);
  if (found === null || found.ref !== n.ref) return "lost ref " + n.ref;
}
if (placed !== t.nodes.length) return "placed " + placed + " of " + t.nodes.length;
JSON.stringify(t.roots);
return "ok";
)js";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RecordingHost host;
  const auto runner = startRunner(host);
  // The text reaches the script as a JSON string, as a reply's snapshot text does.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string source =
      "const text = " + orv::json::dump(orv::json::Value(text)) + ";" + kCheck;
  if (!runner->deliver(orv::json::dump({{"type", "run"}, {"source", source}}))) std::abort();
  const std::string expected = R"({"type":"done","ok":true,"value":"ok"})";
  if (host.lines.size() != 1 || host.lines[0] != expected) {
    std::fprintf(stderr, "%s\n", host.lines.empty() ? "no line" : host.lines[0].c_str());
    std::abort();
  }
  return 0;
}
