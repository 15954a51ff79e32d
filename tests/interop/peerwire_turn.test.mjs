// A remote session of `peerwire serve` through a TURN server: the test (as the Hub)
// starts Debian's coturn inside the network namespace in_namespace.sh makes, opens a
// remote session with werift's relay-only offer and the server in "ice_servers"; the
// session connects through the relay, carries data-channel text, reports a "relay" pair
// in stats, and no line of peerwire's output or log carries the credential.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { RTCPeerConnection, RTCRtpCodecParameters } from "werift";
import { peerwirePath, sessionId, sleep, startHub, within } from "./hub.mjs";

const relayIp = "10.231.0.1";  // in_namespace.sh's veth address
const secret = "relay-secret-4711";
let hub;
let turn;
after(() => {
  hub?.child.kill();
  turn?.kill();
  setTimeout(() => process.exit(), 1000).unref();
});

test("a relay-only viewer reaches a remote session through coturn", { timeout: 60000 },
  async () => {
    assert.ok(peerwirePath, "ORV_PEERWIRE names peerwire");
    turn = spawn("turnserver", [
      "-n", "--no-cli", "--no-tls", "--no-dtls", "--lt-cred-mech", "--realm=orv",
      `--user=viewer:${secret}`, `--listening-ip=${relayIp}`, `--relay-ip=${relayIp}`,
      "--listening-port=3478", "--allow-loopback-peers", "--log-file=stdout",
    ], { stdio: "ignore" });
    await sleep(500);
    const iceServers = [{ urls: `turn:${relayIp}:3478`, username: "viewer", credential: secret }];

    const session = sessionId();
    hub = startHub({ feeds: [`${session}:0`] });
    await within(10000, "ready", hub.next((l) => l.event === "ready"));

    const pc = new RTCPeerConnection({
      iceServers,
      iceTransportPolicy: "relay",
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
    });
    let rtpPackets = 0;
    pc.onTrack.subscribe((track) => track.onReceiveRtp.subscribe(() => rtpPackets++));
    pc.addTransceiver("video", { direction: "recvonly" });
    const channel = pc.createDataChannel("orv-computer");
    const heard = [];
    channel.onMessage.subscribe((data) => heard.push(data.toString()));
    await pc.setLocalDescription(await pc.createOffer());
    for (let i = 0; i < 100 && pc.iceGatheringState !== "complete"; i++) await sleep(50);
    assert.match(pc.localDescription.sdp, / typ relay /);

    const opened = await within(20000, "open", hub.request({
      op: "open", session_id: session, profile: "remote", slots: 1,
      offer_sdp: pc.localDescription.sdp,
      ice_servers: [{ urls: [iceServers[0].urls], username: "viewer", credential: secret }],
    }));
    assert.equal(opened.ok, true, JSON.stringify(opened));
    assert.match(opened.sdp, / typ relay /);
    await pc.setRemoteDescription({ type: "answer", sdp: opened.sdp });

    await within(30000, "connected",
      hub.next((l) => l.event === "state" && l.session_id === session && l.state === "connected"));
    await within(10000, "dc_open", hub.next((l) => l.event === "dc_open"));
    channel.send("through the relay");
    assert.deepEqual(
      await within(10000, "dc_message", hub.next((l) => l.event === "dc_message")),
      { event: "dc_message", session_id: session, data: "through the relay" });
    hub.send({ op: "dc_send", session_id: session, data: "back through the relay" });
    for (let i = 0; i < 100 && !heard.includes("back through the relay"); i++) await sleep(50);
    assert.deepEqual(heard, ["back through the relay"]);
    for (let i = 0; i < 100 && rtpPackets === 0; i++) await sleep(50);
    assert.ok(rtpPackets > 0);

    const { sessions } = await hub.request({ op: "stats" });
    assert.deepEqual(sessions.map((s) => [s.session_id, s.state, s.pair]),
      [[session, "connected", "relay"]]);

    assert.equal((await hub.request({ op: "close", session_id: session })).ok, true);
    await within(10000, "closed",
      hub.next((l) => l.event === "state" && l.session_id === session && l.state === "closed"));
    assert.equal(await hub.stop(), 0);
    const everything = JSON.stringify(hub.lines) + hub.stderr();
    assert.ok(!everything.includes(secret), "the credential leaked");
    await pc.close();
  });
