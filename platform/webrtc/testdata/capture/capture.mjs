// Captures offers and answers from Chromium (driven by playwright-core) and werift into
// the SDP fixtures beside this directory. Run through capture.sh, which gives it a
// network namespace of its own.
import { chromium } from "playwright-core";
import { RTCPeerConnection, RTCRtpCodecParameters } from "werift";
import { writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const out = join(dirname(fileURLToPath(import.meta.url)), "..");
const save = (name, sdp) => {
  writeFileSync(join(out, name), sdp);
  console.log(`wrote ${name} (${sdp.length} bytes)`);
};

// The sidecar's codec set: H.264 at 96, 97 and 98 with nack, nack pli and ccm fir.
const sidecarCodecs = () =>
  ["42e01f", "42001f", "42c01f"].map(
    (plid, i) =>
      new RTCRtpCodecParameters({
        mimeType: "video/H264",
        clockRate: 90000,
        payloadType: 96 + i,
        rtcpFeedback: [{ type: "nack" }, { type: "nack", parameter: "pli" }, { type: "ccm", parameter: "fir" }],
        parameters: `level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=${plid}`,
      }),
  );

const weriftPeer = () => new RTCPeerConnection({ codecs: { video: sidecarCodecs(), audio: [] } });

const gathered = async (pc) => {
  for (let i = 0; i < 100 && pc.iceGatheringState !== "complete"; i++) {
    await new Promise((r) => setTimeout(r, 100));
  }
  return pc.localDescription.sdp;
};

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: [
    "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream",
  ],
});
const page = await browser.newPage();
// getUserMedia needs a secure context: an empty page served from 127.0.0.1.
const server = createServer((_, res) => res.end("<!doctype html><title>capture</title>"));
await new Promise((r) => server.listen(0, "127.0.0.1", r));
await page.goto(`http://127.0.0.1:${server.address().port}/`);

// A page-side helper: waits for complete gathering and returns the local SDP.
await page.evaluate(() => {
  window.gatheredSdp = (pc) =>
    new Promise((resolve) => {
      const done = () => resolve(pc.localDescription.sdp);
      if (pc.iceGatheringState === "complete") return done();
      pc.addEventListener("icegatheringstatechange", () => {
        if (pc.iceGatheringState === "complete") done();
      });
    });
});

// 1. A viewer's offer: audio and two receive-only video sections and the data channel.
const viewerOffer = await page.evaluate(async () => {
  const pc = new RTCPeerConnection();
  window.viewer = pc;
  pc.addTransceiver("audio", { direction: "recvonly" });
  pc.addTransceiver("video", { direction: "recvonly" });
  pc.addTransceiver("video", { direction: "recvonly" });
  pc.createDataChannel("orv-computer");
  await pc.setLocalDescription(await pc.createOffer());
  return window.gatheredSdp(pc);
});
save("chromium_offer_viewer.sdp", viewerOffer);

// 2. werift answering that offer with the sidecar's codec set.
{
  const pc = weriftPeer();
  await pc.setRemoteDescription({ type: "offer", sdp: viewerOffer });
  for (const t of pc.getTransceivers()) if (t.kind === "video") t.setDirection("sendonly");
  await pc.setLocalDescription(await pc.createAnswer());
  save("werift_answer_viewer.sdp", await gathered(pc));
  await pc.close();
}

// 3. An offer in the sidecar's own shape from werift: two send-only H.264 sections and
//    the data channel.
const weriftOffer = await (async () => {
  const pc = weriftPeer();
  pc.addTransceiver("video", { direction: "sendonly" });
  pc.addTransceiver("video", { direction: "sendonly" });
  pc.createDataChannel("orv-computer");
  await pc.setLocalDescription(await pc.createOffer());
  const sdp = await gathered(pc);
  await pc.close();
  return sdp;
})();
save("werift_offer_sidecar.sdp", weriftOffer);

// 4. Chromium's answer to that offer.
const chromiumAnswer = await page.evaluate(async (sdp) => {
  const pc = new RTCPeerConnection();
  pc.ondatachannel = () => {};
  await pc.setRemoteDescription({ type: "offer", sdp });
  await pc.setLocalDescription(await pc.createAnswer());
  return window.gatheredSdp(pc);
}, weriftOffer);
save("chromium_answer_sidecar.sdp", chromiumAnswer);

// 5. Chromium sending a (fake) camera and microphone: msid, ssrc and ssrc-group lines.
const cameraOffer = await page.evaluate(async () => {
  const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: true });
  const pc = new RTCPeerConnection();
  for (const track of stream.getTracks()) pc.addTrack(track, stream);
  await pc.setLocalDescription(await pc.createOffer());
  return window.gatheredSdp(pc);
});
save("chromium_offer_camera.sdp", cameraOffer);

await browser.close();
server.close();
process.exit(0);
