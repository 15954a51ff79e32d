// The demo Hub's renaming of script calls: the shared table's names, other keys kept, and
// names of Object's own members unknown rather than found on its prototype.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pilotdRequestFor, scriptReplyFor } from "./agent_run.mjs";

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
