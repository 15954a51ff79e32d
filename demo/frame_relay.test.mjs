// The demo Hub's frame relay: records cut from any chunking, damaged bytes skipped up to
// the next record, headers rewritten per viewer slot, every header seen by the Hub,
// pictures dropped while peerwire is behind and a key frame asked for once it drains.
import { test } from "node:test";
import assert from "node:assert/strict";
import { EventEmitter } from "node:events";
import { encodeRecord, RecordSplitter, startRelay } from "./frame_relay.mjs";

const picture = (n) => Buffer.alloc(n, 0xab);
const record = (header, payload) => encodeRecord(header, payload);

test("records come out whole whatever the chunking", () => {
  const bytes = Buffer.concat([
    record({ stream_id: "p1", key: true }, picture(300)),
    record({ stream_id: "p2" }, Buffer.alloc(0)),
    record({ stream_id: "p1" }, picture(5)),
  ]);
  for (const size of [1, 7, 4096]) {
    const splitter = new RecordSplitter();
    const out = [];
    for (let at = 0; at < bytes.length; at += size) {
      out.push(...splitter.push(bytes.subarray(at, at + size)));
    }
    assert.deepEqual(out.map((r) => [r.header.stream_id, r.payload.length]),
      [["p1", 300], ["p2", 0], ["p1", 5]], `chunks of ${size}`);
  }
});

test("damaged input is skipped up to the next record", () => {
  const badLength = Buffer.from("ORVF\x00\x00\x40\x01", "latin1"); // a header over 16384 bytes
  const badJson = Buffer.from("ORVF\x00\x00\x00\x02{x\x00\x00\x00\x00", "latin1");
  const splitter = new RecordSplitter();
  const out = splitter.push(Buffer.concat([
    Buffer.from("noise"), badLength, badJson, record({ stream_id: "p1" }, picture(9)),
  ]));
  assert.deepEqual(out.map((r) => [r.header.stream_id, r.payload.length]), [["p1", 9]]);
});

// peerwire's media pipe as the relay sees it: what was written, and how much waits.
class Pipe extends EventEmitter {
  written = [];
  writableLength = 0;
  write(bytes) {
    this.written.push(...new RecordSplitter().push(bytes));
    return true;
  }
}

test("each picture goes to every slot that shows its stream, under that slot's name", () => {
  const from = new EventEmitter();
  const to = new Pipe();
  const relay = startRelay(from, to, () => {});
  relay.show("p1", "a".repeat(32), 0);
  relay.show("p1", "b".repeat(32), 1);
  relay.show("p2", "b".repeat(32), 0);
  from.emit("data", Buffer.concat([
    record({ stream_id: "p1", key: true, ts_ms: 1000, codec: "h264", window: {} }, picture(4)),
    record({ stream_id: "p2", ts_ms: 1001, minimized: true }, Buffer.alloc(0)),
    record({ stream_id: "p3", ts_ms: 1002 }, picture(4)),
  ]));
  assert.deepEqual(to.written.map((r) => r.header), [
    { key: true, session_id: "a".repeat(32), slot: 0, ts_ms: 1000 },
    { key: true, session_id: "b".repeat(32), slot: 1, ts_ms: 1000 },
  ]);
  assert.equal(relay.streamOf("b".repeat(32), 1), "p1");
  relay.forget("b".repeat(32));
  assert.equal(relay.streamOf("b".repeat(32), 1), undefined);
});

test("the Hub sees every record's header, shown in a slot or not", () => {
  const from = new EventEmitter();
  const seen = [];
  const relay = startRelay(from, new Pipe(), () => {}, (header) => seen.push(header));
  relay.show("p1", "a".repeat(32), 0);
  from.emit("data", Buffer.concat([
    record({ stream_id: "p1", redacted: true, redact_reason: "starting" }, picture(4)),
    record({ stream_id: "p2", minimized: true }, Buffer.alloc(0)),
  ]));
  assert.deepEqual(seen, [{ stream_id: "p1", redacted: true, redact_reason: "starting" },
    { stream_id: "p2", minimized: true }]);
});

test("pictures are dropped while peerwire is behind, and a key frame asked for after", () => {
  const from = new EventEmitter();
  const to = new Pipe();
  const asked = [];
  const relay = startRelay(from, to, (stream) => asked.push(stream));
  relay.show("p1", "a".repeat(32), 0);
  to.writableLength = 2 * 1024 * 1024;
  from.emit("data", record({ stream_id: "p1" }, picture(4)));
  from.emit("data", record({ stream_id: "p1" }, picture(4)));
  assert.deepEqual([to.written.length, asked], [0, []]);
  to.writableLength = 0;
  to.emit("drain");
  assert.deepEqual(asked, ["p1"]);
  from.emit("data", record({ stream_id: "p1" }, picture(4)));
  assert.equal(to.written.length, 1);
});
