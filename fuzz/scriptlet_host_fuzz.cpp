// Fuzzes scriptlet's host lines: after a fixed run line (a script that makes desktop
// calls through the facade and reads their results), the input is cut into lines by
// the program's own line reader and delivered to the bootstrap, which replies to calls
// with whatever the lines say. The bootstrap never lets an exception escape, writes
// only rpc lines and one last done line, and finishes once, after that line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "fuzz/recording_host.h"
#include "scriptlet/input_lines.h"

using namespace scriptlet;

namespace {

constexpr const char* kScript = R"js(
const out = [];
const step = async (f) => {
  try { out.push(await f()); } catch (e) { out.push(String(e && e.code)); }
};
let app = null;
await step(async () => (app = await desktop.bindApp("Notes")).bundleId);
await step(async () => {
  const s = await app.axSnapshot({ includeMenubar: true });
  const button = s.find({ role: "AXButton" });
  return [s.nodes.length, s.truncated, button && button.ref];
});
await step(() => app.axPress("s1:e1"));
await step(() => app.axSetValue("s1:e2", "text"));
await step(async () => (await desktop.focusApp("Notes")).name);
await step(() => desktop.screenshot("shot"));
await step(() => desktop.click(10, 20, { modifiers: "cmd" }));
await step(() => desktop.sleep(5));
return out;
)js";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RecordingHost host;
  const auto runner = startRunner(host);
  if (!runner->deliver(orv::json::dump({{"type", "run"}, {"source", kScript}}))) std::abort();

  orv::io::LineSplitter lines(kInputLineRules);
  lines.feed(std::string_view(reinterpret_cast<const char*>(data), size));
  while (host.finishes.empty()) {
    const auto line = lines.next();
    if (!line || line->overLong) break;
    if (!runner->deliver(line->text)) std::abort();
  }

  if (host.finishes.size() > 1) std::abort();
  for (std::size_t i = 0; i < host.lines.size(); ++i) {
    const auto msg = orv::json::parseObject(host.lines[i]);
    if (!msg || !msg->contains("type")) std::abort();
    const bool last = i + 1 == host.lines.size();
    const bool done = (*msg)["type"] == "done";
    if (done != (last && !host.finishes.empty())) std::abort();
    if (!done && (*msg)["type"] != "rpc") std::abort();
  }
  return 0;
}
