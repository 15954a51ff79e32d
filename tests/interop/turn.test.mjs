// A viewer that may only use a TURN relay (werift with the relay policy) reaches the
// transport stack through Debian's coturn, started by the test inside the network
// namespace in_namespace.sh makes: the selected pair has a relay candidate, and
// data-channel text gets through.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { RTCPeerConnection } from "werift";
import { driver, startDriver, within } from "./driver.mjs";

const relayIp = "10.231.0.1";  // in_namespace.sh's veth address
let peer;
let turn;
after(() => {
  peer?.child.kill();
  turn?.kill();
  setTimeout(() => process.exit(), 1000).unref();
});

test("a relay-only viewer connects through coturn", { timeout: 60000 }, async () => {
  assert.ok(driver, "ORV_INTEROP_PEER names the driver");
  turn = spawn("turnserver", [
    "-n", "--no-cli", "--no-tls", "--no-dtls", "--lt-cred-mech", "--realm=orv",
    "--user=viewer:relay-secret", `--listening-ip=${relayIp}`, `--relay-ip=${relayIp}`,
    "--listening-port=3478", "--allow-loopback-peers", "--log-file=stdout",
  ], { stdio: "ignore" });
  await new Promise((r) => setTimeout(r, 500));

  peer = startDriver(["--any-remote"]);
  const { offer } = await within(20000, "offer", peer.next((l) => "offer" in l));
  const pc = new RTCPeerConnection({
    iceServers: [{ urls: `turn:${relayIp}:3478`, username: "viewer", credential: "relay-secret" }],
    iceTransportPolicy: "relay",
    codecs: { video: [], audio: [] },
  });
  const heard = [];
  const channelOpen = new Promise((resolve) => {
    pc.onDataChannel.subscribe((channel) => {
      channel.onMessage.subscribe((data) => heard.push(data.toString()));
      if (channel.readyState === "open") resolve(channel);
      else channel.stateChanged.subscribe((s) => s === "open" && resolve(channel));
    });
  });
  await pc.setRemoteDescription({ type: "offer", sdp: offer });
  await pc.setLocalDescription(await pc.createAnswer());
  for (let i = 0; i < 100 && pc.iceGatheringState !== "complete"; i++) {
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.match(pc.localDescription.sdp, / typ relay /);
  peer.send({ answer: pc.localDescription.sdp });

  const { pair } = await within(30000, "connected with a pair", peer.next((l) => "pair" in l));
  assert.ok(pair.local === "relay" || pair.remote === "relay", JSON.stringify(pair));
  const channel = await within(20000, "data channel", channelOpen);
  channel.send("through the relay");
  await within(10000, "text at the sidecar", peer.next((l) => l.message === "through the relay"));

  peer.send({ close: true });
  await within(10000, "driver closed", peer.next((l) => l.closed === true));
  await pc.close();
});
