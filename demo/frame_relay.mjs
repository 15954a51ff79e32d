// The demo Hub's frame relay: reads frame records from pilotd's frame pipe, rewrites each
// header for the viewer sessions and slots its preview stream is shown in, and writes the
// records into peerwire's media pipe.
//
// A record is "ORVF", a big-endian 32-bit header length, a JSON header, a big-endian
// 32-bit payload length and the payload (docs/PREVIEWS.md). pilotd names a `stream_id`,
// peerwire wants `session_id` and `slot`; which viewer shows which stream is the Hub's
// choice. When peerwire falls behind the relay drops pictures rather than queue them, and
// asks for a key frame once the pipe drains, so the viewer's decoder starts afresh.

const kMagic = Buffer.from("ORVF");
const kMaxHeader = 16384;
const kMaxPayload = 8 * 1024 * 1024;
// Bytes waiting for peerwire beyond which pictures are dropped: a few key frames.
const kMaxQueued = 1024 * 1024;

// Cuts a byte stream into records; a damaged one is skipped up to the next "ORVF".
export class RecordSplitter {
  #pending = Buffer.alloc(0);

  // The whole records that `chunk` completes, in order.
  push(chunk) {
    this.#pending = this.#pending.length ? Buffer.concat([this.#pending, chunk]) : chunk;
    const records = [];
    for (;;) {
      const record = this.#next();
      if (record === undefined) return records;
      if (record !== null) records.push(record);
    }
  }

  // A record, null for damaged bytes that were skipped, undefined when more is needed.
  #next() {
    const b = this.#pending;
    if (b.length < 8) return undefined;
    if (!b.subarray(0, 4).equals(kMagic)) return this.#skip();
    const headerLength = b.readUInt32BE(4);
    if (headerLength < 1 || headerLength > kMaxHeader) return this.#skip();
    if (b.length < 12 + headerLength) return undefined;
    const payloadLength = b.readUInt32BE(8 + headerLength);
    if (payloadLength > kMaxPayload) return this.#skip();
    const end = 12 + headerLength + payloadLength;
    if (b.length < end) return undefined;
    let header;
    try {
      header = JSON.parse(b.subarray(8, 8 + headerLength).toString("utf8"));
    } catch {
      return this.#skip();
    }
    const payload = b.subarray(12 + headerLength, end);
    this.#pending = b.subarray(end);
    return { header, payload };
  }

  #skip() {
    const at = this.#pending.indexOf(kMagic, 1);
    // Without a magic the last three bytes may still begin one.
    this.#pending = this.#pending.subarray(at < 0 ? this.#pending.length - 3 : at);
    return null;
  }
}

export function encodeRecord(header, payload) {
  const json = Buffer.from(JSON.stringify(header));
  const head = Buffer.alloc(8);
  kMagic.copy(head);
  head.writeUInt32BE(json.length, 4);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(payload.length);
  return Buffer.concat([head, json, length, payload]);
}

// Joins `from` (pilotd's fd 3) to `to` (peerwire's fd 3). `askKeyframe(streamId)` is
// called when a stream's pictures were dropped; `seen(header)` sees the header of every
// record pilotd wrote, the minimized marker's included.
export function startRelay(from, to, askKeyframe, seen = () => {}) {
  const viewers = new Map(); // stream_id -> Map of "session_id:slot" -> {session_id, slot}
  const dropped = new Set(); // streams that lost pictures while peerwire was behind
  const splitter = new RecordSplitter();
  to.on("drain", () => {
    for (const stream of dropped) askKeyframe(stream);
    dropped.clear();
  });
  to.on("error", () => {});
  from.on("data", (chunk) => {
    for (const { header, payload } of splitter.push(chunk)) {
      seen(header);
      // The minimized marker carries no picture; peerwire would drop it anyway.
      if (payload.length === 0) continue;
      const shownIn = viewers.get(header.stream_id);
      if (!shownIn) continue;
      for (const { session_id, slot } of shownIn.values()) {
        if (to.writableLength > kMaxQueued) {
          dropped.add(header.stream_id);
          continue;
        }
        const relayed = { key: header.key === true, session_id, slot, ts_ms: header.ts_ms ?? 0 };
        to.write(encodeRecord(relayed, payload));
      }
    }
  });
  return {
    show(streamId, session_id, slot) {
      if (!viewers.has(streamId)) viewers.set(streamId, new Map());
      viewers.get(streamId).set(`${session_id}:${slot}`, { session_id, slot });
    },
    forget(session_id) {
      for (const shownIn of viewers.values()) {
        for (const [key, v] of shownIn) if (v.session_id === session_id) shownIn.delete(key);
      }
    },
    // The stream shown in a viewer's slot, if any.
    streamOf(session_id, slot) {
      for (const [streamId, shownIn] of viewers) {
        if (shownIn.has(`${session_id}:${slot}`)) return streamId;
      }
      return undefined;
    },
  };
}
