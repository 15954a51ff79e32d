// Headless Chromium (Debian's, driven by playwright-core) as a viewer of the transport
// stack's local-profile offer, inside the network namespace in_namespace.sh makes: it
// answers, connects, decodes the H.264 track (framesDecoded grows) and exchanges
// data-channel text both ways.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { chromium } from "playwright-core";
import { driver, startDriver, within } from "./driver.mjs";

let peer;
let browser;
let server;
// Once the results are reported the process ends with the runner's exit code, rather
// than waiting for the browser's and the server's handles to wind down.
after(async () => {
  peer?.child.kill();
  setTimeout(() => process.exit(), 1000).unref();
  await browser?.close();
  server?.close();
});

const poll = async (what, read, done) => {
  for (let i = 0; i < 200; i++) {
    const value = await read();
    if (done(value)) return value;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out: ${what}`);
};

test("Chromium views the local-profile offer", { timeout: 90000 }, async () => {
  assert.ok(driver, "ORV_INTEROP_PEER names the driver");
  peer = startDriver();
  const { offer } = await within(20000, "offer", peer.next((l) => "offer" in l));

  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--allow-loopback-in-peer-connection",
      "--autoplay-policy=no-user-gesture-required",
    ],
  });
  const page = await browser.newPage();
  server = createServer((_, res) => res.end("<!doctype html><title>viewer</title><body></body>"));
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);

  const answer = await page.evaluate(async (sdp) => {
    const pc = new RTCPeerConnection();
    window.pc = pc;
    window.heard = [];
    pc.ondatachannel = ({ channel }) => {
      window.channel = channel;
      // Chromium answers the sidecar's hello rather than saying its own at once: a send
      // made as the channel opens can reach Chromium's network thread before the channel
      // is set up there and fail (logged only), though readyState reads "open". The
      // sidecar speaks only once Chromium acknowledged the channel.
      channel.onmessage = (m) => {
        if (window.heard.length === 0) channel.send("hello from chromium");
        window.heard.push(m.data);
      };
    };
    pc.ontrack = ({ track }) => {
      const video = document.createElement("video");
      video.muted = true;
      video.autoplay = true;
      video.srcObject = new MediaStream([track]);
      document.body.appendChild(video);
      video.play().catch(() => {});
    };
    await pc.setRemoteDescription({ type: "offer", sdp });
    await pc.setLocalDescription(await pc.createAnswer());
    await new Promise((resolve) => {
      if (pc.iceGatheringState === "complete") return resolve();
      pc.onicegatheringstatechange = () => pc.iceGatheringState === "complete" && resolve();
    });
    return pc.localDescription.sdp;
  }, offer);
  peer.send({ answer });
  await within(20000, "connected", peer.next((l) => l.state === "connected"));

  await within(20000, "text at the sidecar",
    peer.next((l) => l.message === "hello from chromium" && l.text === true));
  await poll("text at Chromium", () => page.evaluate(() => window.heard),
    (heard) => heard.includes("hello from the sidecar"));

  const framesDecoded = () =>
    page.evaluate(async () => {
      const stats = await window.pc.getStats();
      for (const s of stats.values()) {
        if (s.type === "inbound-rtp" && s.kind === "video") return s.framesDecoded ?? 0;
      }
      return 0;
    });
  const first = await poll("frames decoded", framesDecoded, (n) => n > 0);
  await poll("more frames decoded", framesDecoded, (n) => n > first + 10);

  peer.send({ close: true });
  await within(10000, "driver closed", peer.next((l) => l.closed === true));
  assert.equal(await peer.exited, 0);
});
