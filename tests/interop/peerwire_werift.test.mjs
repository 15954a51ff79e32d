// werift as the viewer of a local session of `peerwire serve`, with the test as the Hub:
// open -> answer -> connected, RTP on both slots from the frame records on fd 3, a PLI
// becomes a keyframe event, data-channel text both ways and its rate limit, statistics
// with a loopback pair, and the final "closed" state after close.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { RTCPeerConnection, RTCRtpCodecParameters } from "werift";
import { peerwirePath, sessionId, sleep, startHub, within } from "./hub.mjs";

let hub;
// werift keeps timers and sockets alive after close(): once the results are reported, the
// process ends with the runner's exit code (and peerwire with it, should a step fail).
after(() => {
  hub?.child.kill();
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
