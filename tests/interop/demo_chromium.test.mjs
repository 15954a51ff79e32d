// `make demo` as a user sees it: the demo Hub (demo/hub.mjs) on the built-in desktop, its
// viewer page opened in headless Chromium (by the name localhost, which the Host check
// takes as well as 127.0.0.1). The test looks at what a person would: the video of the
// TextEdit slot, drawn onto a canvas before the agent runs and after it typed, must
// change inside the text area where the typing goes; each slot is labelled with its app
// and a live badge; the timeline lists the agent's calls with their outcomes and times,
// the snapshot text is there on demand, and the script's result shows. A screenshot of
// the page is kept in the build tree (ORV_DEMO_SCREENSHOT). The Hub ends cleanly on
// SIGTERM. Chromium runs as a user's browser would, without the flag that lets it gather
// loopback candidates: its checks to peerwire's loopback candidates arrive from a loopback
// address all the same. Runs in the network namespace in_namespace.sh makes.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const hubPath = new URL("../../demo/hub.mjs", import.meta.url).pathname;
let hub;
let browser;

after(async () => {
  hub?.kill("SIGKILL");
  setTimeout(() => process.exit(), 1000).unref();
  await browser?.close();
});

// Waits until `done(read())`, 60 s at most; on time-out the error shows what the page shows.
const poll = async (page, what, read, done) => {
  for (let i = 0; i < 600; i++) {
    const value = await read();
    if (done(value)) return value;
    await new Promise((r) => setTimeout(r, 100));
  }
  const shown = await page.evaluate(() => document.body.innerText);
  throw new Error(`timed out: ${what}; the page shows:\n${shown}`);
};

// The TextEdit window in the preview: its text area, where the agent types, lies below the
// 28-point title bar of the 500-point window, and the line typed sits in its first rows.
const kTypedRows = { top: 28 / 500, bottom: 80 / 500, left: 0, right: 0.5 };

test("the demo's viewer page shows the agent at work", { timeout: 150000 }, async () => {
  for (const name of ["ORV_PILOTD", "ORV_PEERWIRE", "ORV_SCRIPTLET"]) {
    assert.ok(process.env[name], name);
  }
  hub = spawn("node", [hubPath], { stdio: ["ignore", "pipe", "inherit"] });
  const exited = new Promise((resolve) => hub.on("exit", (code) => resolve(code)));
  const port = await new Promise((resolve, reject) => {
    createInterface({ input: hub.stdout }).on("line", (line) => {
      process.stderr.write(`${line}\n`);
      const found = line.match(/^demo: the viewer is at http:\/\/127\.0\.0\.1:(\d+)\/$/);
      if (found) resolve(found[1]);
    });
    hub.on("exit", (code) => reject(new Error(`the demo Hub exited with status ${code}`)));
  });

  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--autoplay-policy=no-user-gesture-required",
    ],
  });
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  // The agent waits for the button, so that the video is seen before it types.
  await page.goto(`http://localhost:${port}/?wait`);

  // Each slot labelled with its app, and live once its window settled.
  const slots = () => page.$$eval(".slot", (boxes) => boxes.map((b) => ({
    app: b.querySelector(".app").textContent, badge: b.querySelector(".badge").textContent,
    width: b.querySelector("video").videoWidth,
  })));
  const shown = await poll(page, "both slots live with pictures", slots, (s) =>
    s.length === 2 && s.every((slot) => slot.badge === "live" && slot.width > 0));
  assert.deepEqual(shown.map((s) => s.app), ["TextEdit", "Notes"]);
  assert.equal(await page.textContent("#status"), "connected");

  // What the TextEdit slot shows, drawn onto a canvas: the mean brightness of each cell of
  // a 32 x 32 grid, for a region given in fractions of the picture.
  const grab = () => page.evaluate((region) => {
    const video = document.querySelector('.slot[data-app="TextEdit"] video');
    const canvas = Object.assign(document.createElement("canvas"),
      { width: video.videoWidth, height: video.videoHeight });
    const context = canvas.getContext("2d");
    context.drawImage(video, 0, 0);
    const x0 = Math.floor(region.left * canvas.width);
    const y0 = Math.floor(region.top * canvas.height);
    const w = Math.floor((region.right - region.left) * canvas.width);
    const h = Math.floor((region.bottom - region.top) * canvas.height);
    const { data } = context.getImageData(x0, y0, w, h);
    const cells = new Array(32 * 32).fill(0);
    const counts = new Array(32 * 32).fill(0);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const i = (y * w + x) * 4;
        const cell = Math.floor((y * 32) / h) * 32 + Math.floor((x * 32) / w);
        cells[cell] += (data[i] + data[i + 1] + data[i + 2]) / 3;
        counts[cell] += 1;
      }
    }
    return cells.map((sum, i) => sum / Math.max(1, counts[i]));
  }, kTypedRows);
  const changedCells = (a, b) => a.filter((v, i) => Math.abs(v - b[i]) > 12).length;
  const before = await grab();

  await page.click("#run");
  const result = await poll(page, "the script's result", () => page.textContent("#result"),
    (text) => text.includes("Hello from the agent") || text.includes("failed"));
  assert.ok(result.includes('"typed": "Hello from the agent"'), result);
  assert.ok(result.includes('"notes": "3 notes"'), result);
  // The typed line shows in the video.
  await poll(page, "the typed text in the TextEdit video", grab,
    (after) => changedCells(before, after) >= 20);

  // The timeline: every call with its method, outcome and time; the snapshots on demand.
  const calls = await page.$$eval("#timeline tr.call", (rows) => rows.map((r) => ({
    method: r.dataset.method, ok: r.dataset.ok, text: r.textContent,
    snapshot: r.querySelector("details pre")?.textContent ?? null,
  })));
  assert.ok(calls.every((c) => c.ok === "true" && / ms$/.test(c.text)), JSON.stringify(calls));
  const methods = calls.map((c) => c.method);
  for (const method of ["focusApp", "axSnapshot", "axPress", "bindApp", "axSetValue", "sleep"]) {
    assert.ok(methods.includes(method), `${method} in ${methods}`);
  }
  const press = calls.find((c) => c.method === "axPress");
  assert.ok(press.text.includes('AXButton "New Note"'), press.text);
  const typing = calls.find((c) => c.method === "axSetValue");
  assert.ok(typing.text.includes('AXTextArea, "Hello from the agent"'), typing.text);
  const snapshot = calls.find((c) => c.method === "axSnapshot").snapshot;
  assert.match(snapshot, /AXWindow "Notes"/);

  if (process.env.ORV_DEMO_SCREENSHOT) {
    await page.screenshot({ path: process.env.ORV_DEMO_SCREENSHOT, fullPage: true });
  }

  // Frames keep coming after the agent is done.
  const decoded = () => page.evaluate(async () => {
    let frames = 0;
    for (const s of (await window.pc.getStats()).values()) {
      if (s.type === "inbound-rtp" && s.kind === "video") frames += s.framesDecoded ?? 0;
    }
    return frames;
  });
  const later = await decoded();
  await poll(page, "frames after the agent", decoded, (n) => n > later);

  hub.kill("SIGTERM");
  assert.equal(await exited, 0);
});
