// `make demo` as a user sees it: the demo Hub (demo/hub.mjs) on the built-in desktop, its
// viewer page opened in headless Chromium at the address it prints. The page decodes the
// previews of the agent's two apps and shows the agent's calls, replies and result, and
// the Hub ends cleanly on SIGTERM. Chromium runs as a user's browser would, without the
// flag that lets it gather loopback candidates: its checks to peerwire's loopback
// candidates arrive from a loopback address all the same. Runs in the network namespace
// in_namespace.sh makes.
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

// Waits until `done(read())`; on time-out the error shows what the page shows.
const poll = async (page, what, read, done) => {
  for (let i = 0; i < 300; i++) {
    const value = await read();
    if (done(value)) return value;
    await new Promise((r) => setTimeout(r, 100));
  }
  const shown = await page.evaluate(() => document.body.innerText);
  throw new Error(`timed out: ${what}; the page shows:\n${shown}`);
};

test("the demo's viewer page shows the previews and the agent's actions", { timeout: 100000 },
  async () => {
    for (const name of ["ORV_PILOTD", "ORV_PEERWIRE", "ORV_SCRIPTLET"]) {
      assert.ok(process.env[name], name);
    }
    hub = spawn("node", [hubPath], { stdio: ["ignore", "pipe", "inherit"] });
    const exited = new Promise((resolve) => hub.on("exit", (code) => resolve(code)));
    const address = await new Promise((resolve, reject) => {
      createInterface({ input: hub.stdout }).on("line", (line) => {
        process.stderr.write(`${line}\n`);
        const found = line.match(/^demo: the viewer is at (http:\/\/127\.0\.0\.1:\d+\/)$/);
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
    const page = await browser.newPage();
    await page.goto(address);

    // The frames decoded in each slot: one preview per app the agent works in.
    const decoded = () =>
      page.evaluate(async () => {
        const frames = [];
        for (const s of (await window.pc?.getStats() ?? new Map()).values()) {
          if (s.type === "inbound-rtp" && s.kind === "video") frames.push(s.framesDecoded ?? 0);
        }
        return frames;
      });
    const framesDecoded = async () => (await decoded()).reduce((a, b) => a + b, 0);
    await poll(page, "frames decoded in both slots", decoded,
      (slots) => slots.length === 2 && slots.every((n) => n > 0));
    const first = await framesDecoded();
    await poll(page, "more frames decoded", framesDecoded, (n) => n > first + 3);
    assert.equal(await page.textContent("#status"), "connected");

    // The agent ran once the viewer connected; its calls, pilotd's replies and its result
    // are in the page's log.
    const log = await poll(page, "the agent's result", () => page.$$eval("#log li", (items) =>
      items.map((i) => [i.className, i.textContent])),
    (items) => items.some(([kind]) => kind === "done" || kind === "error"));
    assert.ok(!log.some(([kind]) => kind === "error"), JSON.stringify(log));
    const texts = log.map(([, text]) => text);
    assert.ok(texts.includes('{"app":"TextEdit","op":"focus_app"}'), JSON.stringify(texts));
    const setValue = /^\{"ref":"[a-z0-9]+\.s1:e\d+","text":"Hello from the agent","op":"ax_set_value"\}$/;
    assert.ok(texts.some((t) => setValue.test(t)), JSON.stringify(texts));
    assert.ok(texts.some((t) => t.startsWith("ax_set_value: ok ")), JSON.stringify(texts));
    assert.ok(texts.some((t) => t.startsWith('the agent finished: {"typed":"Hello from the agent",')),
      JSON.stringify(texts));

    // Frames keep coming after the agent is done.
    const later = await framesDecoded();
    await poll(page, "frames after the agent", framesDecoded, (n) => n > later);

    hub.kill("SIGTERM");
    assert.equal(await exited, 0);
  });
