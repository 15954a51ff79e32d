// werift as a viewer of the transport stack's local-profile offer: it answers, connects,
// receives the H.264 track's RTP, asks for a key frame with a PLI that must reach the
// sender's RTCP reader, and exchanges data-channel text both ways.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { RTCPeerConnection, RTCRtpCodecParameters } from "werift";
import { driver, startDriver, within } from "./driver.mjs";

let peer;
// werift keeps timers and sockets alive after close(): once the results are reported, the
// process ends with the runner's exit code (and the driver with it, should a step fail).
after(() => {
  peer?.child.kill();
  setTimeout(() => process.exit(), 1000).unref();
});

test("werift views the local-profile offer", { timeout: 60000 }, async () => {
  assert.ok(driver, "ORV_INTEROP_PEER names the driver");
  peer = startDriver();
  const { offer } = await within(20000, "offer", peer.next((l) => "offer" in l));
  assert.match(offer, /a=candidate:\S+ 1 (udp|UDP) \d+ 127\.0\.0\.1 /);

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
  let rtpPackets = 0;
  let pliSent = false;
  pc.onTrack.subscribe((track) => {
    track.onReceiveRtp.subscribe((rtp) => {
      rtpPackets++;
      if (!pliSent) {
        pliSent = true;
        const receiver = pc.getTransceivers()[0].receiver;
        receiver.sendRtcpPLI(rtp.header.ssrc);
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

  await pc.setRemoteDescription({ type: "offer", sdp: offer });
  await pc.setLocalDescription(await pc.createAnswer());
  for (let i = 0; i < 100 && pc.iceGatheringState !== "complete"; i++) {
    await new Promise((r) => setTimeout(r, 50));
  }
  peer.send({ answer: pc.localDescription.sdp });
  assert.deepEqual(await within(10000, "answer taken", peer.next((l) => "answered" in l)), {
    answered: "ok",
  });
  await within(20000, "connected", peer.next((l) => l.state === "connected"));

  const channel = await within(20000, "data channel", channelOpen);
  assert.equal(channel.label, "orv-computer");
  channel.send("hello from werift");
  await within(10000, "text at the sidecar",
    peer.next((l) => l.message === "hello from werift" && l.text === true));
  for (let i = 0; i < 100 && !heard.includes("hello from the sidecar"); i++) {
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(heard.includes("hello from the sidecar"), `werift heard ${JSON.stringify(heard)}`);

  await within(20000, "PLI at the sender", peer.next((l) => l.rtcp === "pli"));
  assert.ok(rtpPackets > 0);

  peer.send({ close: true });
  await within(10000, "driver closed", peer.next((l) => l.closed === true));
  assert.equal(await peer.exited, 0);
  await pc.close();
});
