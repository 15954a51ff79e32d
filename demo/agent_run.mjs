// One run of an agent script through scriptlet, its desktop calls carried to pilotd.
// Each rpc line becomes the pilotd request of the op it stands for, with the agent's
// actor and allowed apps, and pilotd's reply goes back as the reply line. The renaming
// is the table the C++ Hub stand-in reads too (docs/SCRIPTLET.md).
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createInterface } from "node:readline";

const kRenamings = JSON.parse(
  readFileSync(new URL("../tests/hub/script_rpc.json", import.meta.url), "utf8"));
// Maps, so that a method or param named like an Object member ("toString") is unknown.
const kOpOfMethod = new Map(Object.entries(kRenamings.ops));
const kKeyOfParam = new Map(Object.entries(kRenamings.params));

// The pilotd request for an rpc line, or null for a method the Hub does not know.
export function pilotdRequestFor(rpc, agent) {
  const op = kOpOfMethod.get(rpc.method);
  if (!op) return null;
  const request = {};
  for (const [key, value] of Object.entries(rpc.params ?? {})) {
    request[kKeyOfParam.get(key) ?? key] = value;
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
