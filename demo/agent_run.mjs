// One run of an agent script through scriptlet, its desktop calls carried to pilotd.
// Each rpc line becomes the pilotd request of the op it stands for, with the agent's
// actor and allowed apps, and pilotd's reply goes back as the reply line: the mapping
// of tests/hub/script_rpc.cpp (docs/SCRIPTLET.md), which the C++ Hub stand-in uses.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

const kOpOfMethod = {
  bindApp: "bind_app", focusApp: "focus_app", screenshot: "screenshot", click: "click",
  doubleClick: "double_click", rightClick: "right_click", move: "move", drag: "drag",
  scroll: "scroll", typeText: "type", keyCombo: "key", sleep: "wait",
  axSnapshot: "ax_snapshot", axPress: "ax_press", axSetValue: "ax_set_value",
  axSelect: "ax_select", axScroll: "ax_scroll", clickRef: "click_ref",
  windowScreenshot: "window_screenshot",
};
const kKeyOfParam = {
  windowId: "window_id", includeMenubar: "include_menubar", toX: "to_x", toY: "to_y",
};

// The pilotd request for an rpc line, or null for a method the Hub does not know.
export function pilotdRequestFor(rpc, agent) {
  const op = kOpOfMethod[rpc.method];
  if (!op) return null;
  const request = {};
  for (const [key, value] of Object.entries(rpc.params ?? {})) {
    request[kKeyOfParam[key] ?? key] = value;
  }
  return { ...request, op, actor: { id: agent.actor }, allowed_bundle_ids: agent.allowed };
}

// The body of the reply line for pilotd's reply.
export function scriptReplyFor(reply) {
  if (reply.ok !== true) {
    return { error: { code: reply.error_code ?? "ACTION_FAILED", message: reply.error ?? "" } };
  }
  const { id, ok, ...result } = reply;
  return { result };
}

// Runs `source`; `report(entry)` sees each call, each reply and the end. Resolves with
// the done line (or a stand-in when scriptlet ended without one).
export function runAgent({ scriptlet, source, pilotd, agent, report }) {
  const child = spawn(scriptlet, [], { detached: true, stdio: ["pipe", "pipe", "inherit"] });
  child.stdin.on("error", () => {});
  const send = (line) => child.stdin.write(JSON.stringify(line) + "\n");
  let done = null;
  createInterface({ input: child.stdout }).on("line", async (text) => {
    let line;
    try {
      line = JSON.parse(text);
    } catch {
      return;
    }
    if (line.type === "done") {
      done = line;
      child.stdin.end();
      return;
    }
    if (line.type !== "rpc") return;
    const request = pilotdRequestFor(line, agent);
    if (!request) {
      const message = `unknown method ${line.method}`;
      send({ type: "reply", id: line.id, error: { code: "ACTION_FAILED", message } });
      return;
    }
    const { actor, allowed_bundle_ids, ...shown } = request;
    report({ kind: "call", text: JSON.stringify(shown) });
    const reply = await pilotd.request(request);
    const body = scriptReplyFor(reply);
    report(body.error
      ? { kind: "error", text: body.error.message }
      : { kind: "reply", text: `${request.op}: ok ${summary(body.result)}` });
    send({ type: "reply", id: line.id, ...body });
  });
  send({ type: "run", source });
  return new Promise((resolve) => {
    child.on("exit", (code) => {
      const end = done ?? { ok: false, error: { message: `scriptlet exited with status ${code}` } };
      report(end.ok
        ? { kind: "done", text: `the agent finished: ${JSON.stringify(end.value)}` }
        : { kind: "error", text: `the agent failed: ${end.error?.message}` });
      resolve(end);
    });
  });
}

// A reply's result in one short line: snapshots are long, so their text is left out.
function summary(result) {
  const { text, ...rest } = result;
  const line = JSON.stringify(rest);
  return line.length > 200 ? line.slice(0, 200) + "…" : line;
}
