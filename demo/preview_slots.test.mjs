// The slot labels: a stream's state from pilotd's events, the reason a redacted picture
// gives when the event leaves it out, and only changes reported.
import { test } from "node:test";
import assert from "node:assert/strict";
import { PreviewSlots } from "./preview_slots.mjs";

test("slots follow their streams' events and records", () => {
  const slots = new PreviewSlots();
  assert.deepEqual(slots.add("p1", "TextEdit", "com.apple.TextEdit"),
    { slot: 0, stream_id: "p1", app: "TextEdit", bundle_id: "com.apple.TextEdit", state: "starting", reason: "" });
  slots.add("p2", "Notes", "com.apple.Notes");
  const seen = (entry) => entry && [entry.slot, entry.state, entry.reason];
  const steps = [
    [slots.onState({ stream_id: "p1", state: "redacted" }), [0, "redacted", ""]],
    [slots.onRecord({ stream_id: "p1", redacted: true, redact_reason: "starting" }), [0, "redacted", "starting"]],
    // The same again is no change, nor is an event that repeats the state without a reason.
    [slots.onRecord({ stream_id: "p1", redacted: true, redact_reason: "starting" }), null],
    [slots.onState({ stream_id: "p1", state: "redacted" }), null],
    [slots.onState({ stream_id: "p1", state: "redacted", reason: "screen_locked" }), [0, "redacted", "screen_locked"]],
    [slots.onRecord({ stream_id: "p1", redacted: false }), [0, "live", ""]],
    [slots.onState({ stream_id: "p1", state: "live" }), null],
    [slots.onRecord({ stream_id: "p2", minimized: true, redacted: false }), [1, "minimized", ""]],
    [slots.onRecord({ stream_id: "p9", redacted: false }), null],
    [slots.onState({ stream_id: "p2", state: "ended", reason: "app_quit" }), [1, "ended", "app_quit"]],
    // An ended stream stays ended.
    [slots.onRecord({ stream_id: "p2", redacted: false }), null],
  ];
  steps.forEach(([entry, expected], i) => assert.deepEqual(seen(entry), expected, `step ${i}`));
  assert.deepEqual(slots.streams, ["p1", "p2"]);
  assert.deepEqual(slots.all.map((s) => s.state), ["live", "ended"]);
});
