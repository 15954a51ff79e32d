// The Hub as peerwire's interop tests play it: starts `peerwire serve`, sends control
// lines and matches replies by id, waits for events, and joins a frame feeder (pilotd's
// preview encoder writing frame records for the named viewer slots) to peerwire's fd 3.
import { spawn } from "node:child_process";
import { readdirSync } from "node:fs";
import { createInterface } from "node:readline";

export const peerwirePath = process.env.ORV_PEERWIRE;
export const feederPath = process.env.ORV_FRAME_FEEDER;

export const within = (ms, what, promise) =>
  Promise.race([
    promise,
    new Promise((_, reject) => setTimeout(() => reject(new Error(`timed out: ${what}`)), ms)),
  ]);

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `read` every 100 ms until `done` holds for its value, for at most `ms`.
export async function until(ms, what, read, done) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    if (Date.now() > deadline) throw new Error(`timed out: ${what}`);
    await sleep(100);
  }
}

// A session's "state" events, in order.
export const statesOf = (hub, session) =>
  hub.events("state", session).map((l) => l.state);

// A new 32-hex session id.
export const sessionId = () =>
  Array.from({ length: 32 }, () => Math.floor(Math.random() * 16).toString(16)).join("");

// `feeds`: ["<session_id>:<slot>", ...], the viewer slots the feeder writes records for.
export function startHub({ feeds = [], size = "320x240" } = {}) {
  const child = spawn(peerwirePath, ["serve"], { stdio: ["pipe", "pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => {
    stderr += d;
    process.stderr.write(d);
  });
  const lines = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on("line", (text) => {
    const line = JSON.parse(text);
    lines.push(line);
    for (const w of [...waiters]) {
      if (w.match(line)) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(line);
      }
    }
  });
  const next = (match) =>
    new Promise((resolve) => {
      const seen = lines.find(match);
      if (seen) return resolve(seen);
      waiters.push({ match, resolve });
    });
  let id = 0;
  const request = (object) => {
    const mine = ++id;
    child.stdin.write(JSON.stringify({ id: mine, ...object }) + "\n");
    return next((l) => l.id === mine);
  };
  const send = (object) => child.stdin.write(JSON.stringify(object) + "\n");
  const events = (name, session) =>
    lines.filter((l) => l.event === name && (!session || l.session_id === session));

  let feeder = null;
  if (feeds.length > 0) {
    feeder = spawn(feederPath, [size, ...feeds], { stdio: ["pipe", "pipe", "inherit"] });
    feeder.stdout.pipe(child.stdio[3]);
    feeder.stdin.on("error", () => {});
  }
  child.stdio[3].on("error", () => {});
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  const stop = async () => {
    feeder?.kill();
    child.stdin.end();
    return exited;
  };
  return {
    child, lines, next, request, send, events, stop, exited,
    stderr: () => stderr,
    // peerwire's threads now.
    threads: () => readdirSync(`/proc/${child.pid}/task`).length,
    // Ends the frame feeder: no more records arrive (and the media reader ends).
    stopFrames: () => feeder?.kill(),
    // The Hub's answer to a keyframe event: pilotd's preview_keyframe.
    forceKeyframe: () => feeder?.stdin.write("keyframe\n"),
  };
}
