// werift as the viewer of local sessions of `peerwire serve`, with the test as the Hub:
// open -> answer -> connected, RTP on both slots from the frame records on fd 3, a PLI
// becomes a keyframe event, data-channel text both ways and its rate limit, statistics
// with a loopback pair, and the final "closed" state after close. Then, side by side:
// honest states (connecting before connected, connected through 30 s without a frame),
// lost packets resent on NACK so that every frame arrives whole, a message over the size
// limit dropped whole and the one after an empty one delivered, and threads that do not
// grow with tracks.
import { after, describe, it, test } from "node:test";
import assert from "node:assert/strict";
import { RTCPeerConnection, RTCRtpCodecParameters } from "werift";
import { peerwirePath, sessionId, sleep, startHub, statesOf, until, within } from "./hub.mjs";

let hub;
const hubs = [];
const started = (options) => {
  const h = startHub(options);
  hubs.push(h);
  return h;
};
// werift keeps timers and sockets alive after close(): once the results are reported, the
// process ends with the runner's exit code (and peerwire with it, should a step fail).
after(() => {
  hub?.child.kill();
  for (const h of hubs) h.child.kill();
  setTimeout(() => process.exit(), 1000).unref();
});

const candidateAddresses = (sdp) =>
  sdp.split(/\r?\n/).filter((l) => l.startsWith("a=candidate:")).map((l) => l.split(" ")[4]);

const onlyLoopback = (sdp) =>
  sdp.split("\r\n").filter((l) => {
    if (!l.startsWith("a=candidate:")) return true;
    const address = l.split(" ")[4];
    return address === "::1" || address.startsWith("127.");
  }).join("\r\n");

test("werift views a local session of peerwire serve", { timeout: 90000 }, async () => {
  assert.ok(peerwirePath, "ORV_PEERWIRE names peerwire");
  const session = sessionId();
  hub = startHub({ feeds: [`${session}:0`, `${session}:1`] });
  assert.deepEqual(await within(10000, "ready", hub.next((l) => l.event === "ready")), {
    event: "ready", version: 1,
  });

  const opened = await within(20000, "open",
    hub.request({ op: "open", session_id: session, profile: "local", slots: 2 }));
  assert.equal(opened.ok, true, JSON.stringify(opened));
  assert.equal(opened.type, "offer");
  assert.equal(opened.slots, 2);
  const offered = candidateAddresses(opened.sdp);
  assert.ok(offered.length > 0);
  for (const a of offered) assert.ok(a === "::1" || a.startsWith("127."), `offered ${a}`);

  const pc = new RTCPeerConnection({
    codecs: {
      video: [
        new RTCRtpCodecParameters({
          mimeType: "video/H264",
          clockRate: 90000,
          rtcpFeedback: [{ type: "nack" }, { type: "nack", parameter: "pli" }],
          parameters: "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
        }),
      ],
      audio: [],
    },
    iceInterfaceAddresses: { udp4: "127.0.0.1" },
  });
  const rtpByMid = {};
  let pliSent = false;
  pc.onTrack.subscribe((track) => {
    track.onReceiveRtp.subscribe((rtp) => {
      const t = pc.getTransceivers().find((x) => x.receiver.track === track);
      const mid = t?.mid ?? "?";
      rtpByMid[mid] = (rtpByMid[mid] ?? 0) + 1;
      if (!pliSent && mid === "v1") {
        pliSent = true;
        t.receiver.sendRtcpPLI(rtp.header.ssrc);
      }
    });
  });
  const heard = [];
  const channelOpen = new Promise((resolve) => {
    pc.onDataChannel.subscribe((channel) => {
      channel.onMessage.subscribe((data) => heard.push(data.toString()));
      if (channel.readyState === "open") resolve(channel);
      else channel.stateChanged.subscribe((s) => s === "open" && resolve(channel));
    });
  });

  await pc.setRemoteDescription({ type: "offer", sdp: opened.sdp });
  await pc.setLocalDescription(await pc.createAnswer());
  for (let i = 0; i < 100 && pc.iceGatheringState !== "complete"; i++) await sleep(50);
  // werift offers its interfaces' addresses too; a local session takes loopback ones only,
  // and werift's checks to our loopback candidates still reach us from a loopback address.
  const answer = pc.localDescription.sdp;
  if (answer !== onlyLoopback(answer)) {
    assert.equal((await hub.request({ op: "answer", session_id: session, sdp: answer })).error,
      "INVALID_SDP: a local answer may carry only loopback candidates");
  }
  const answered = await hub.request({ op: "answer", session_id: session, sdp: onlyLoopback(answer) });
  assert.deepEqual(Object.keys(answered).sort(), ["id", "ok"]);
  assert.equal(answered.ok, true);
  await within(20000, "connected",
    hub.next((l) => l.event === "state" && l.session_id === session && l.state === "connected"));

  // Data channel: opened by the sidecar, text both ways.
  const channel = await within(20000, "data channel", channelOpen);
  assert.equal(channel.label, "orv-computer");
  await within(10000, "dc_open", hub.next((l) => l.event === "dc_open" && l.session_id === session));
  channel.send("hello from werift");
  assert.deepEqual(
    await within(10000, "dc_message", hub.next((l) => l.event === "dc_message")),
    { event: "dc_message", session_id: session, data: "hello from werift" });
  hub.send({ id: 99, op: "dc_send", session_id: session, data: "hello from the hub" });
  for (let i = 0; i < 100 && !heard.includes("hello from the hub"); i++) await sleep(50);
  assert.deepEqual(heard, ["hello from the hub"]);

  // The viewer's PLI on slot 1 leaves as a keyframe event naming that slot.
  assert.deepEqual(
    await within(20000, "keyframe", hub.next((l) => l.event === "keyframe")),
    { event: "keyframe", session_id: session, slot: 1 });
  assert.ok(rtpByMid.v0 > 0 && rtpByMid.v1 > 0, JSON.stringify(rtpByMid));

  // 300 messages at once: the bucket (refilled by now) admits the first 50, and one more
  // for every 20 ms the sidecar takes to handle the rest (none on a quick machine, some
  // under a sanitizer on a loaded one); the others are dropped.
  await sleep(1200);
  const sent = 300;
  for (let i = 0; i < sent; i++) channel.send(`burst ${i}`);
  const admitted = () =>
    hub.events("dc_message", session).filter((l) => l.data.startsWith("burst "));
  for (let i = 0; i < 100 && admitted().length < 50; i++) await sleep(100);
  for (let seen = -1; seen !== admitted().length; ) {
    seen = admitted().length;
    await sleep(1000);
  }
  const burst = admitted();
  assert.ok(burst.length >= 50 && burst.length < sent, `${burst.length} of ${sent} admitted`);
  assert.deepEqual(burst.slice(0, 50).map((l) => l.data),
    Array.from({ length: 50 }, (_, i) => `burst ${i}`));

  const { sessions } = await hub.request({ op: "stats" });
  assert.equal(sessions.length, 1);
  assert.equal(sessions[0].session_id, session);
  assert.equal(sessions[0].state, "connected");
  assert.equal(sessions[0].pair, "loopback");
  assert.ok(sessions[0].bytes_sent > 0);

  assert.equal((await hub.request({ op: "close", session_id: session })).ok, true);
  await within(10000, "closed",
    hub.next((l) => l.event === "state" && l.session_id === session && l.state === "closed"));
  assert.deepEqual((await hub.request({ op: "stats" })).sessions, []);
  // dc_send with an id never answers: no line carries id 99.
  assert.equal(hub.lines.filter((l) => l.id === 99).length, 0);
  assert.equal(await hub.stop(), 0);
  await pc.close();
});

const h264 = () => new RTCRtpCodecParameters({
  mimeType: "video/H264",
  clockRate: 90000,
  rtcpFeedback: [{ type: "nack" }, { type: "nack", parameter: "pli" }],
  parameters: "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
});

// A werift viewer of a local session: opens it, answers with loopback candidates only,
// and waits for "connected". `beforeAnswer` sees the connection once the offer is set
// (its transceivers exist). Returns the connection and its data channel (a promise).
async function viewLocal(h, session, { slots = 1, beforeAnswer = () => {} } = {}) {
  const opened = await within(20000, "open",
    h.request({ op: "open", session_id: session, profile: "local", slots }));
  assert.equal(opened.ok, true, JSON.stringify(opened));
  const pc = new RTCPeerConnection({
    codecs: { video: [h264()], audio: [] },
    iceInterfaceAddresses: { udp4: "127.0.0.1" },
  });
  const channel = new Promise((resolve) => {
    pc.onDataChannel.subscribe((c) => {
      if (c.readyState === "open") resolve(c);
      else c.stateChanged.subscribe((st) => st === "open" && resolve(c));
    });
  });
  await pc.setRemoteDescription({ type: "offer", sdp: opened.sdp });
  beforeAnswer(pc);
  await pc.setLocalDescription(await pc.createAnswer());
  for (let i = 0; i < 100 && pc.iceGatheringState !== "complete"; i++) await sleep(50);
  const answered = await h.request({
    op: "answer", session_id: session, sdp: onlyLoopback(pc.localDescription.sdp),
  });
  assert.equal(answered.ok, true, JSON.stringify(answered));
  await within(20000, "connected",
    h.next((l) => l.event === "state" && l.session_id === session && l.state === "connected"));
  return { pc, channel };
}

describe("werift viewers side by side", { concurrency: true, timeout: 150000 }, () => {
  it("states are honest: connecting, then connected through 30 s without a frame",
    async () => {
      const h = started();
      await within(10000, "ready", h.next((l) => l.event === "ready"));
      const session = sessionId();
      await viewLocal(h, session);
      // The answer starts the transports: "connecting" is reported before "connected".
      assert.deepEqual(statesOf(h, session), ["connecting", "connected"]);
      // No frame at all for 30 s: consent checks answered both ways keep it connected.
      await sleep(30000);
      assert.deepEqual(statesOf(h, session), ["connecting", "connected"]);
      const { sessions } = await h.request({ op: "stats" });
      assert.equal(sessions[0].state, "connected");
    });

  it("werift dropping 5% of the RTP gets each dropped packet resent, so no frame is lost",
    async () => {
      const session = sessionId();
      const h = started({ feeds: [`${session}:0`], size: "640x360" });
      await within(10000, "ready", h.next((l) => l.event === "ready"));
      // Sequence numbers extended past their wrap, so that order holds throughout.
      const received = new Set();
      const dropped = new Set();
      let highest;
      const extend = (seq) => {
        if (highest === undefined) return seq;
        return highest + ((seq - (highest & 0xffff) + 0x18000) % 0x10000) - 0x8000;
      };
      let nacks = 0;
      let dropping = true;
      // Each sequence number is dropped at most on its first arrival, before werift's
      // NACK handler sees it; the resend is what brings it. A receiver learns of a loss
      // only from a later packet, so nothing is dropped before a few have come; and
      // werift's loss detection does not follow a loss across the sequence numbers'
      // wrap, so nothing is dropped near it.
      const dropSome = (pc) => {
        for (const t of pc.getTransceivers()) {
          const receiver = t.receiver;
          const handle = receiver.handleRtpBySsrc;
          receiver.handleRtpBySsrc = (packet, extensions) => {
            const seq = extend(packet.header.sequenceNumber);
            const low = seq % 0x10000;
            const mayDrop = dropping && received.size > 10 && low > 0x100 && low < 0xff00;
            if (mayDrop && !received.has(seq) && !dropped.has(seq) && Math.random() < 0.05) {
              dropped.add(seq);
              return;
            }
            received.add(seq);
            highest = Math.max(highest ?? seq, seq);
            handle(packet, extensions);
          };
          receiver.nack.onPacketLost.subscribe(() => nacks++);
        }
      };
      await viewLocal(h, session, { beforeAnswer: dropSome });
      await until(60000, "20 packets dropped", () => dropped.size, (n) => n >= 20);
      dropping = false;
      const missing = () => [...dropped].filter((seq) => !received.has(seq));
      await until(15000, "every dropped packet resent", missing, (m) => m.length === 0)
        .catch((e) => {
          const seqs = [...received].sort((a, b) => a - b);
          throw new Error(`${e.message}: ${missing()} of ${[...dropped]} (received ` +
            `${seqs[0]}..${seqs[seqs.length - 1]}, ${nacks} NACKs)`);
        });
      assert.ok(nacks > 0, "werift asked for them");
      // Every sequence number from the first to the last came: each frame is whole, and
      // no decoder would have to ask for a key frame.
      const seqs = [...received].sort((a, b) => a - b);
      for (let seq = seqs[0]; seq <= seqs[seqs.length - 1]; seq++) {
        assert.ok(received.has(seq), `packet ${seq} never arrived`);
      }
      assert.deepEqual(h.events("keyframe", session), []);
    });

  it("a message over the size limit is dropped whole; after an empty one the channel goes on",
    async () => {
      const h = started();
      await within(10000, "ready", h.next((l) => l.event === "ready"));
      const session = sessionId();
      const { pc, channel } = await viewLocal(h, session);
      const c = await within(20000, "data channel", channel);
      await within(10000, "dc_open", h.next((l) => l.event === "dc_open" && l.session_id === session));
      // werift keeps to our a=max-message-size (256 KiB); a peer that does not is played
      // by lifting its own check. 300,000 bytes: dropped whole by the stack.
      pc.sctpTransport.remoteMaxMessageSize = 0;
      c.send("x".repeat(300000));
      c.send("after the big one");
      await within(10000, "the message after",
        h.next((l) => l.event === "dc_message" && l.data === "after the big one"));
      assert.deepEqual(h.events("dc_message", session).map((l) => l.data.length), [17]);
      // werift sends nothing for "" but counts it in the stream's sequence numbers; the
      // stream would wait for it for good. What follows is delivered.
      c.send("");
      c.send("after the empty one");
      await within(10000, "the message after the empty one",
        h.next((l) => l.event === "dc_message" && l.data === "after the empty one"));
      assert.deepEqual(h.events("dc_message", session).map((l) => l.data),
        ["after the big one", "after the empty one"]);
      assert.deepEqual(h.events("dc_close", session), []);
    });

  it("threads grow by at most two per session of twelve slots", async () => {
    const ids = Array.from({ length: 5 }, () => sessionId());
    const h = started({ feeds: ids.map((id) => `${id}:0`) });
    await within(10000, "ready", h.next((l) => l.event === "ready"));
    await viewLocal(h, ids[0], { slots: 12 });
    await sleep(1000);
    const one = h.threads();
    for (const id of ids.slice(1)) await viewLocal(h, id, { slots: 12 });
    // On a loaded machine the dispatch pool starts spare threads while every one is busy
    // answering the offers; they end after 10 s idle. What stays is what sessions hold.
    let five = h.threads();
    for (const deadline = Date.now() + 15000; five - one > 2 * 4 && Date.now() < deadline;) {
      await sleep(200);
      five = h.threads();
    }
    assert.ok(five - one <= 2 * 4, `${one} threads with one session, ${five} with five`);
  });
});
