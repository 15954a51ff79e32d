// Headless Chromium (Debian's, driven by playwright-core) as the viewer of `peerwire
// serve`, with the test as the Hub, inside the network namespace in_namespace.sh makes.
// A local session: open -> answer -> connected -> frames decoded -> stats with a
// loopback pair. A remote session: Chromium's offer -> the answer with its mids and
// only multicast-DNS host candidates -> connected through them -> frames decoded. And a
// local session without a frame: "connecting" before "connected", a message over the
// size limit not delivered, connected still after 30 s, and "closed" within 2 s of the
// viewer's close.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { chromium } from "playwright-core";
import { peerwirePath, sessionId, sleep, startHub, statesOf, within } from "./hub.mjs";

let hub;
let browser;
let server;
let page;

before(async () => {
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--allow-loopback-in-peer-connection",
      "--autoplay-policy=no-user-gesture-required",
    ],
  });
  server = createServer((_, res) => res.end("<!doctype html><title>viewer</title><body></body>"));
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
});

// Once the results are reported the process ends with the runner's exit code, rather
// than waiting for the browser's and the server's handles to wind down.
after(async () => {
  hub?.child.kill();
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

const candidateLines = (sdp) => sdp.split(/\r?\n/).filter((l) => l.startsWith("a=candidate:"));

// The viewer page's helpers: a peer connection whose video tracks play, and its count
// of decoded frames.
async function newViewer() {
  page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.evaluate(() => {
    window.newPeer = () => {
      const pc = new RTCPeerConnection();
      window.pc = pc;
      pc.ontrack = ({ track }) => {
        const video = document.createElement("video");
        video.muted = true;
        video.autoplay = true;
        video.srcObject = new MediaStream([track]);
        document.body.appendChild(video);
        video.play().catch(() => {});
      };
      return pc;
    };
    window.gathered = (pc) =>
      new Promise((resolve) => {
        if (pc.iceGatheringState === "complete") return resolve();
        pc.onicegatheringstatechange = () => pc.iceGatheringState === "complete" && resolve();
      });
  });
}

const framesDecoded = () =>
  page.evaluate(async () => {
    let frames = 0;
    for (const s of (await window.pc.getStats()).values()) {
      if (s.type === "inbound-rtp" && s.kind === "video") frames += s.framesDecoded ?? 0;
    }
    return frames;
  });

test("Chromium views a local session of peerwire serve", { timeout: 90000 }, async () => {
  assert.ok(peerwirePath, "ORV_PEERWIRE names peerwire");
  const session = sessionId();
  hub = startHub({ feeds: [`${session}:0`] });
  await within(10000, "ready", hub.next((l) => l.event === "ready"));
  const opened = await within(20000, "open",
    hub.request({ op: "open", session_id: session, profile: "local", slots: 1 }));
  assert.equal(opened.ok, true, JSON.stringify(opened));

  await newViewer();
  const answer = await page.evaluate(async (sdp) => {
    const pc = window.newPeer();
    await pc.setRemoteDescription({ type: "offer", sdp });
    await pc.setLocalDescription(await pc.createAnswer());
    await window.gathered(pc);
    return pc.localDescription.sdp;
  }, opened.sdp);
  // The Hub hands a local viewer's answer over with its loopback candidates only.
  const loopbackOnly = answer.split("\r\n").filter((l) => {
    if (!l.startsWith("a=candidate:")) return true;
    const address = l.split(" ")[4];
    return address === "::1" || address.startsWith("127.");
  }).join("\r\n");
  assert.equal((await hub.request({ op: "answer", session_id: session, sdp: loopbackOnly })).ok,
    true);
  await within(20000, "connected",
    hub.next((l) => l.event === "state" && l.session_id === session && l.state === "connected"));

  const first = await poll("frames decoded", framesDecoded, (n) => n > 0);
  await poll("more frames decoded", framesDecoded, (n) => n > first + 10);

  const { sessions } = await hub.request({ op: "stats" });
  assert.deepEqual(sessions.map((s) => [s.session_id, s.state, s.pair]),
    [[session, "connected", "loopback"]]);
  assert.ok(sessions[0].bytes_sent > 0);

  assert.equal((await hub.request({ op: "close", session_id: session })).ok, true);
  await within(10000, "closed",
    hub.next((l) => l.event === "state" && l.session_id === session && l.state === "closed"));
  assert.equal(await hub.stop(), 0);
  await page.close();
});

test("Chromium opens a remote session of peerwire serve through mDNS", { timeout: 90000 },
  async () => {
    const session = sessionId();
    hub = startHub({ feeds: [`${session}:0`] });
    await within(10000, "ready", hub.next((l) => l.event === "ready"));

    await newViewer();
    const offer = await page.evaluate(async () => {
      const pc = window.newPeer();
      pc.addTransceiver("video", { direction: "recvonly" });
      window.heard = [];
      const channel = pc.createDataChannel("orv-computer");
      channel.onmessage = (m) => window.heard.push(m.data);
      channel.onopen = () => channel.send("hello from chromium");
      await pc.setLocalDescription(await pc.createOffer());
      await window.gathered(pc);
      return pc.localDescription.sdp;
    });
    const opened = await within(20000, "open", hub.request({
      op: "open", session_id: session, profile: "remote", slots: 1, offer_sdp: offer,
    }));
    assert.equal(opened.ok, true, JSON.stringify(opened));
    assert.equal(opened.type, "answer");
    assert.deepEqual(opened.mids, ["0"]);
    assert.equal(opened.slots, 1);
    // Host candidates carry multicast-DNS names only; no raw local address is given away.
    const answered = candidateLines(opened.sdp);
    assert.ok(answered.length > 0);
    for (const line of answered) {
      const [, , , , address, , , type] = line.split(" ");
      if (type === "host") assert.match(address, /^[0-9a-f-]{36}\.local$/, line);
    }
    assert.doesNotMatch(opened.sdp, /10\.231\.0\.1/);

    await page.evaluate((sdp) => window.pc.setRemoteDescription({ type: "answer", sdp }),
      opened.sdp);
    await within(20000, "connected",
      hub.next((l) => l.event === "state" && l.session_id === session && l.state === "connected"));
    await within(10000, "dc_open", hub.next((l) => l.event === "dc_open"));
    assert.deepEqual(
      await within(10000, "dc_message", hub.next((l) => l.event === "dc_message")),
      { event: "dc_message", session_id: session, data: "hello from chromium" });
    hub.send({ op: "dc_send", session_id: session, data: "hello from the hub" });
    await poll("text at Chromium", () => page.evaluate(() => window.heard),
      (heard) => heard.includes("hello from the hub"));

    const first = await poll("frames decoded", framesDecoded, (n) => n > 0);
    await poll("more frames decoded", framesDecoded, (n) => n > first + 10);

    const { sessions } = await hub.request({ op: "stats" });
    assert.deepEqual(sessions.map((s) => [s.session_id, s.state, s.pair]),
      [[session, "connected", "non_loopback"]]);

    assert.equal((await hub.request({ op: "close", session_id: session })).ok, true);
    await within(10000, "closed",
      hub.next((l) => l.event === "state" && l.session_id === session && l.state === "closed"));
    assert.equal(await hub.stop(), 0);
    await page.close();
  });

test("Chromium's states are honest, idle or closing, and an over-limit message is dropped",
  { timeout: 120000 }, async () => {
    const session = sessionId();
    hub = startHub();  // no frames at all
    await within(10000, "ready", hub.next((l) => l.event === "ready"));
    const opened = await within(20000, "open",
      hub.request({ op: "open", session_id: session, profile: "local", slots: 1 }));
    assert.equal(opened.ok, true, JSON.stringify(opened));

    await newViewer();
    const answer = await page.evaluate(async (sdp) => {
      const pc = window.newPeer();
      window.channel = new Promise((resolve) => {
        pc.ondatachannel = ({ channel }) => {
          if (channel.readyState === "open") resolve(channel);
          else channel.onopen = () => resolve(channel);
        };
      });
      await pc.setRemoteDescription({ type: "offer", sdp });
      await pc.setLocalDescription(await pc.createAnswer());
      await window.gathered(pc);
      return pc.localDescription.sdp;
    }, opened.sdp);
    const loopbackOnly = answer.split("\r\n").filter((l) => {
      if (!l.startsWith("a=candidate:")) return true;
      const address = l.split(" ")[4];
      return address === "::1" || address.startsWith("127.");
    }).join("\r\n");
    assert.equal((await hub.request({ op: "answer", session_id: session, sdp: loopbackOnly })).ok,
      true);
    await within(20000, "connected",
      hub.next((l) => l.event === "state" && l.session_id === session && l.state === "connected"));
    // The answer starts the transports: "connecting" is reported before "connected".
    assert.deepEqual(statesOf(hub, session), ["connecting", "connected"]);

    // 70,000 bytes is more than a data-channel text may hold (65,536): not delivered;
    // the text after it is.
    await within(10000, "dc_open", hub.next((l) => l.event === "dc_open"));
    await page.evaluate(async () => {
      const channel = await window.channel;
      channel.send("y".repeat(70000));
      channel.send("after the long one");
    });
    await within(10000, "the text after",
      hub.next((l) => l.event === "dc_message" && l.data === "after the long one"));
    assert.deepEqual(hub.events("dc_message", session).map((l) => l.data),
      ["after the long one"]);

    // No frame for 30 s: the consent checks Chromium answers keep the session connected.
    await sleep(30000);
    assert.deepEqual(statesOf(hub, session), ["connecting", "connected"]);
    const { sessions } = await hub.request({ op: "stats" });
    assert.equal(sessions[0].state, "connected");

    // The viewer hangs up: its DTLS close_notify ends the connection at once.
    await page.evaluate(() => window.pc.close());
    await within(2000, "closed within 2 s of the viewer's close",
      hub.next((l) => l.event === "state" && l.session_id === session && l.state === "closed"));
    assert.deepEqual((await hub.request({ op: "stats" })).sessions, []);
    assert.equal(await hub.stop(), 0);
    await page.close();
  });
