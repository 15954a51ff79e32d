// The demo Hub's carrying of script calls: the shared table's names, other keys kept, names
// of Object's own members unknown rather than found on its prototype; bindApp only for
// allowed apps; calls described by the elements their refs name.
import { test } from "node:test";
import assert from "node:assert/strict";
import { bindRefusal, describeCall, pilotdRequestFor, RefBook, scriptReplyFor, summary } from "./agent_run.mjs";

const agent = { actor: "demo-agent", allowed: ["com.apple.TextEdit"] };

test("calls become pilotd requests under pilotd's names", () => {
  assert.deepEqual(
    pilotdRequestFor({ method: "axSnapshot", params: { app: "TextEdit", includeMenubar: true } }, agent),
    { app: "TextEdit", include_menubar: true, op: "ax_snapshot",
      actor: { id: "demo-agent" }, allowed_bundle_ids: ["com.apple.TextEdit"] });
  assert.equal(pilotdRequestFor({ method: "sleep", params: { ms: 5 } }, agent).op, "wait");
});

test("a request keeps the agent's actor and allowed apps over the script's params", () => {
  const request = pilotdRequestFor(
    { method: "click", params: { x: 1, y: 2, actor: { id: "x" }, allowed_bundle_ids: ["*"] } }, agent);
  assert.deepEqual(request.actor, { id: "demo-agent" });
  assert.deepEqual(request.allowed_bundle_ids, ["com.apple.TextEdit"]);
});

test("unknown methods, Object's member names among them, map to nothing", () => {
  for (const method of ["launchMissiles", "toString", "constructor", "__proto__"]) {
    assert.equal(pilotdRequestFor({ method, params: {} }, agent), null, method);
  }
  const request = pilotdRequestFor({ method: "click", params: { toString: 1, x: 3 } }, agent);
  assert.equal(request.toString, 1);
  assert.equal(request.x, 3);
});

test("pilotd's reply becomes the result or the error", () => {
  assert.deepEqual(scriptReplyFor({ id: 4, ok: true, value: "x" }), { result: { value: "x" } });
  assert.deepEqual(scriptReplyFor({ id: 4, ok: false, error_code: "STALE_REF", error: "STALE_REF: gone" }),
    { error: { code: "STALE_REF", message: "STALE_REF: gone" } });
});

test("bindApp is relayed only for an app the user allowed", async () => {
  const resolved = { TextEdit: "com.apple.TextEdit", Terminal: "com.apple.Terminal" };
  const pilotd = {
    request: async ({ op, app }) => op === "resolve_app" && resolved[app]
      ? { ok: true, bundle_id: resolved[app] }
      : { ok: false, error_code: "APP_NOT_FOUND", error: "APP_NOT_FOUND: no app" },
  };
  assert.equal(await bindRefusal("TextEdit", pilotd, agent), null);
  for (const app of ["Terminal", "Nowhere"]) {
    assert.deepEqual(await bindRefusal(app, pilotd, agent), {
      code: "APP_NOT_ALLOWED", message: `APP_NOT_ALLOWED: the user has not allowed ${app} for this agent`,
    });
  }
});

test("a call's key arguments name the element its ref stands for", () => {
  const refs = new RefBook();
  refs.read('a1.s1:e1 AXWindow "Notes" focused\n  a1.s1:e6 AXButton "New Note"\n' +
    '    a1.s1:e9 AXTextArea value="x \\" y"\n- 3 more rows');
  const cases = [
    [{ method: "axPress", params: { app: "com.apple.Notes", ref: "a1.s1:e6" } },
      'com.apple.Notes, AXButton "New Note"'],
    [{ method: "axSetValue", params: { ref: "a1.s1:e9", text: "Hello" } }, 'AXTextArea, "Hello"'],
    [{ method: "axPress", params: { ref: "a1.s2:e1" } }, "a1.s2:e1"],
    [{ method: "typeText", params: { text: "y".repeat(70) } }, `"${"y".repeat(60)}…"`],
    [{ method: "click", params: { x: 3, y: 4 } }, "(3, 4)"],
    [{ method: "sleep", params: { ms: 1200 } }, "1200 ms"],
    [{ method: "keyCombo", params: { keys: "cmd+s" } }, "cmd+s"],
  ];
  for (const [rpc, expected] of cases) assert.equal(describeCall(rpc, refs), expected, rpc.method);
});

test("results read as a few words where a person reads them", () => {
  const cases = [
    ["focus_app", { focused: { app_name: "Notes" }, resolved_bundle_id: "com.apple.Notes" }, "Notes is in front"],
    ["bind_app", { app_name: "TextEdit", pid: 433, has_window: true }, "TextEdit, pid 433"],
    ["bind_app", { app_name: "Chat", pid: 1000, has_window: false }, "Chat, pid 1000, no window yet"],
    ["ax_snapshot", { text: "…", node_count: 3, truncated: false, window: { title: "Untitled" } },
      '3 elements of "Untitled"'],
    ["ax_set_value", { value_verified: false, bounds: {} }, "written, not read back"],
    ["wait", {}, ""],
    ["ax_press", { bounds: {} }, "pressed"],
    ["ax_press", { pressed: { via: "parent", role: "AXRow" } }, "pressed its parent, AXRow"],
    ["click", {}, ""],
    ["screenshot", { png_b64: "AAAA", width_px: 10 }, '{"width_px":10}'],
  ];
  for (const [op, result, expected] of cases) assert.equal(summary(op, result), expected, op);
});
