// The interop driver (a sender on the transport stack) as the tests talk to it: one JSON
// object per line each way.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

export const driver = process.env.ORV_INTEROP_PEER;
export const within = (ms, what, promise) =>
  Promise.race([
    promise,
    new Promise((_, reject) => setTimeout(() => reject(new Error(`timed out: ${what}`)), ms)),
  ]);

// The driver's lines, and a wait for the first one that passes a test.
export function startDriver(args = []) {
  const child = spawn(driver, args, { stdio: ["pipe", "pipe", "inherit"] });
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
  const send = (object) => child.stdin.write(JSON.stringify(object) + "\n");
  const exited = new Promise((resolve) => child.on("exit", resolve));
  return { child, next, send, exited };
}
