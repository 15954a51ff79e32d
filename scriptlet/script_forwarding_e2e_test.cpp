// A whole script run with pilotd behind the Hub: a Hub stand-in forwards each rpc line
// of `scriptlet` to a real `pilotd serve` on the simulated desktop (the method mapped
// to pilotd's op, the params to its keys) and hands pilotd's reply back. The script
// binds an app, snapshots it, finds elements in the parsed tree, presses one by ref
// and reports what it found and what changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/json.h"
#include "tests/fakes/script_hub/fake_hub.h"
#include "tests/hub/hub.h"
#include "tests/hub/script_rpc.h"

namespace scriptlet::test {
namespace {

using orv::json::Value;

constexpr const char* kScript = R"js(
const app = await desktop.bindApp("Notebook");
const before = await app.axSnapshot();
const autosave = before.find({ role: "AXCheckBox", label: "Autosave" });
let press;
try {
  press = { ok: true, result: await app.axPress(autosave) };
} catch (e) {
  press = { ok: false, code: e.code, message: e.message };
}
let noWindow;
try {
  await app.axSnapshot({ windowId: 99 });
} catch (e) {
  noWindow = [e.code, e.message];
}
await desktop.sleep(10);
const after = await app.snapshot();
// The element lines of the second snapshot that the first lacks, refs left out.
const shown = (s) =>
  s.nodes.map((n) => JSON.stringify(Object.assign({}, n, { ref: undefined, children: undefined })));
const earlier = new Set(shown(before));
return {
  bundleId: app.bundleId,
  epochs: [before.epoch, after.epoch],
  counts: [before.nodeCount, before.nodes.length],
  title: before.roots[0].label,
  autosave: { ref: autosave.ref, value: autosave.value, parent: autosave.parent.role },
  volume: before.find({ label: "Volume" }).children.map((n) => n.action),
  secure: before.findAll({ secure: true }).map((n) => n.label),
  deepest: before.find("Edit").closest({ role: "AXGroup" }).label,
  press,
  noWindow,
  changed: shown(after).filter((line) => !earlier.has(line)),
};
)js";

TEST(ScriptForwardingE2eTest, AScriptSnapshotsAnAppThroughPilotd) {
  std::vector<Value> requests;  // what pilotd was asked, in order
  orv::test::Hub::Options options;
  options.program = orv::test::builtProgram("pilotd/pilotd");
  options.env["ORV_DESKTOP_SIM_SCENE"] = orv::test::scenePath("ax_grammar.json");
  options.onLine = [&requests](bool outgoing, const std::string& line) {
    if (outgoing) requests.push_back(orv::json::parseObject(line).value_or(Value()));
  };
  orv::test::Hub pilotd(options);
  ASSERT_TRUE(pilotd.ready());

  const Value allowed = {"com.example.notebook"};
  FakeHub hub([&](const Value& rpc) -> CannedReply {
    const auto request = orv::test::pilotdRequestFor(rpc, allowed);
    if (!request) return {nullptr, Value{{"code", "ACTION_FAILED"}, {"message", "unknown method"}}};
    const Value body =
        orv::test::scriptReplyFor(pilotd.request(*request).value_or(Value::object()));
    if (body.contains("error")) return {nullptr, body["error"]};
    return {body["result"], std::nullopt};
  });
  const Transcript t = hub.run(kScript);
  ASSERT_TRUE(t.done);
  const auto done = orv::json::parseObject(*t.done);
  ASSERT_TRUE(done && (*done)["ok"] == true) << *t.done;
  Value found = (*done)["value"];
  EXPECT_EQ(t.exitCode, 0);

  // The press succeeds and `changed` lists what it did to the window.
  const Value press = found["press"];
  EXPECT_TRUE(press["result"].is_object()) << press.dump();
  EXPECT_TRUE(found["changed"].is_array()) << found["changed"].dump();
  found.erase("press");
  found.erase("changed");

  EXPECT_EQ(found, (Value{{"bundleId", "com.example.notebook"},
                          {"epochs", {1, 2}},
                          {"counts", {32, 32}},
                          {"title", "Plan \"Q3\" \\ draft\tcaf\u00e9 \U0001F680\u2028end\u0001"},
                          {"autosave", {{"ref", "s1:e6"}, {"value", 1}, {"parent", "AXToolbar"}}},
                          {"volume", {"increment", "decrement"}},
                          {"secure", {"PIN"}},
                          {"deepest", "Outline"},
                          {"noWindow",
                           {"ACTION_FAILED",
                            "ACTION_FAILED: Notebook has no window 99; omit window_id for its main "
                            "window"}}}));

  // Each call reached pilotd as its op, with pilotd's keys and the Hub's allowed apps.
  std::vector<Value> asked;
  for (Value r : requests) {
    EXPECT_EQ(r["allowed_bundle_ids"], allowed);
    r.erase("allowed_bundle_ids");
    r.erase("id");
    asked.push_back(r);
  }
  EXPECT_EQ(asked, (std::vector<Value>{
                       {{"op", "bind_app"}, {"app", "Notebook"}},
                       {{"op", "ax_snapshot"}, {"app", "com.example.notebook"}},
                       {{"op", "ax_press"}, {"ref", "s1:e6"}},
                       {{"op", "ax_snapshot"}, {"app", "com.example.notebook"}, {"window_id", 99}},
                       {{"op", "wait"}, {"ms", 10}},
                       {{"op", "ax_snapshot"}, {"app", "com.example.notebook"}},
                   }));
}

}  // namespace
}  // namespace scriptlet::test
