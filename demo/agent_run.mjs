// One run of an agent script through scriptlet, its desktop calls carried to pilotd.
// Each rpc line becomes the pilotd request of the op it stands for, with the agent's
// actor and allowed apps, and pilotd's reply goes back as the reply line. The renaming
// is the table the C++ Hub stand-in reads too (docs/SCRIPTLET.md).
//
// `bindApp` is the one call that pilotd does not confine: it ignores the request's
// allowed apps and may launch an app. A Hub asks its user before relaying it; this one
// relays it only for an app among the agent's allowed ones (the user's answer, given
// when the demo starts) and answers every other with an error of its own.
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

// The refusal of a bindApp whose app the user did not allow, or null to relay it.
export async function bindRefusal(app, pilotd, agent) {
  const resolved = await pilotd.request({ op: "resolve_app", app });
  if (resolved.ok === true && agent.allowed.includes(resolved.bundle_id)) return null;
  return {
    code: "APP_NOT_ALLOWED",
    message: `APP_NOT_ALLOWED: the user has not allowed ${app} for this agent`,
  };
}

// Element lines of snapshot texts by ref, so that a call naming a ref can say what it is.
export class RefBook {
  #lines = new Map();

  read(text) {
    for (const line of String(text ?? "").split("\n")) {
      const found = line.match(/^ *((?:[a-z0-9]+\.)?s\d+:e\d+) (.*)$/);
      if (found) this.#lines.set(found[1], found[2]);
    }
  }

  // What the ref names: its role and label, as the snapshot wrote them.
  describe(ref) {
    const line = this.#lines.get(ref);
    if (!line) return ref;
    const [, role, label] = line.match(/^(\S+)(?: ("(?:[^"\\]|\\.)*"))?/) ?? [];
    return label ? `${role} ${label}` : role ?? ref;
  }
}

// The key arguments of a call, in one short line.
export function describeCall(rpc, refs) {
  const p = rpc.params ?? {};
  const quoted = (s) => JSON.stringify(String(s).length > 60 ? String(s).slice(0, 60) + "…" : s);
  const parts = [];
  if (p.app !== undefined) parts.push(String(p.app));
  if (p.ref !== undefined) parts.push(refs.describe(p.ref));
  if (p.text !== undefined) parts.push(quoted(p.text));
  if (p.keys !== undefined) parts.push(String(p.keys));
  if (p.x !== undefined) parts.push(`(${p.x}, ${p.y})`);
  if (p.ms !== undefined) parts.push(`${p.ms} ms`);
  return parts.join(", ");
}

// A reply's result in a few words for the ops whose results a person reads, else as one
// short line of JSON. Snapshots and pictures are long, so they are left out (a
// snapshot's text goes with the entry, for the page to show on demand).
export function summary(op, result) {
  const words = {
    focus_app: (r) => r.focused?.app_name && `${r.focused.app_name} is in front`,
    bind_app: (r) => r.app_name && `${r.app_name}, pid ${r.pid}${r.has_window ? "" : ", no window yet"}`,
    ax_snapshot: (r) => r.window && `${r.node_count} elements of "${r.window.title}"` +
      (r.truncated ? " (truncated)" : ""),
    ax_press: (r) => (r.pressed ? `pressed its ${r.pressed.via}, ${r.pressed.role}` : "pressed"),
    ax_set_value: (r) => (r.value_verified ? "the value reads back" : "written, not read back"),
    ax_select: (r) => (r.already_selected ? "already selected" : "selected"),
    click_ref: (r) => r.clicked && `clicked at (${r.clicked.x}, ${r.clicked.y})`,
    wait: () => "",
  }[op]?.(result);
  if (typeof words === "string") return words;
  const { text, png_b64, ...rest } = result;
  const line = JSON.stringify(rest);
  if (line === "{}") return "";
  return line.length > 200 ? line.slice(0, 200) + "…" : line;
}

// Runs `source`; `report(entry)` sees each call (`call`), its outcome (`reply`, with the
// time it took) and the end (`done`). Resolves with the done line (or a stand-in when
// scriptlet ended without one).
export function runAgent({ scriptlet, source, pilotd, agent, report }) {
  const child = spawn(scriptlet, [], { detached: true, stdio: ["pipe", "pipe", "inherit"] });
  child.stdin.on("error", () => {});
  const send = (line) => child.stdin.write(JSON.stringify(line) + "\n");
  const refs = new RefBook();
  let done = null;
  let seq = 0;

  const carry = async (line) => {
    const call = ++seq;
    const request = pilotdRequestFor(line, agent);
    report({ kind: "call", seq: call, method: line.method, op: request?.op ?? null,
      args: describeCall(line, refs) });
    const started = performance.now();
    const answer = (body, extra = {}) => {
      const ms = Math.round(performance.now() - started);
      report(body.error
        ? { kind: "reply", seq: call, ok: false, ms, code: body.error.code, error: body.error.message }
        : { kind: "reply", seq: call, ok: true, ms, summary: summary(request?.op, body.result), ...extra });
      send({ type: "reply", id: line.id, ...body });
    };
    if (!request) {
      answer({ error: { code: "ACTION_FAILED", message: `unknown method ${line.method}` } });
      return;
    }
    if (request.op === "bind_app") {
      const refused = await bindRefusal(request.app, pilotd, agent);
      if (refused) return answer({ error: refused });
    }
    const reply = await pilotd.request(request);
    if (request.op === "ax_snapshot" && reply.ok === true) {
      refs.read(reply.text);
      return answer(scriptReplyFor(reply), { snapshot: reply.text });
    }
    answer(scriptReplyFor(reply));
  };

  createInterface({ input: child.stdout }).on("line", (text) => {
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
    if (line.type === "rpc") carry(line);
  });
  send({ type: "run", source });
  return new Promise((resolve) => {
    child.on("exit", (code) => {
      const end = done ?? { ok: false, error: { message: `scriptlet exited with status ${code}` } };
      report(end.ok
        ? { kind: "done", ok: true, value: end.value }
        : { kind: "done", ok: false, error: end.error?.message ?? "" });
      resolve(end);
    });
  });
}
