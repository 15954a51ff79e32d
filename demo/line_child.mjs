// A child that speaks one JSON object per line on stdin and stdout (pilotd serve,
// peerwire serve), with fd 3 as a pipe: requests get ids and their replies are matched
// by id; every other line goes to `onEvent`. Its log lines go to our stderr.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

export function startLineChild(program, args, { env = process.env, onEvent = () => {} } = {}) {
  // A process group of its own: a Ctrl-C at the terminal reaches the Hub, which ends
  // the child by closing its input.
  const stdio = ["pipe", "pipe", "inherit", "pipe"];
  const child = spawn(program, args, { env, detached: true, stdio });
  const waiting = new Map(); // id -> resolve
  let nextId = 0;
  let readyLine;
  const ready = new Promise((resolve) => (readyLine = resolve));
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  child.stdin.on("error", () => {});
  child.stdio[3].on("error", () => {});

  createInterface({ input: child.stdout }).on("line", (text) => {
    let line;
    try {
      line = JSON.parse(text);
    } catch {
      return;
    }
    if (line.event === "ready") readyLine(line);
    if (line.id !== undefined && waiting.has(line.id)) {
      waiting.get(line.id)(line);
      waiting.delete(line.id);
      return;
    }
    onEvent(line);
  });
  // A child that ends leaves no request waiting.
  exited.then(() => {
    for (const resolve of waiting.values()) resolve({ ok: false, error: `${program} exited` });
    waiting.clear();
  });

  return {
    child,
    ready,
    exited,
    fd3: child.stdio[3],
    request(object) {
      const id = ++nextId;
      return new Promise((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) {
          resolve({ ok: false, error: `${program} exited` });
          return;
        }
        waiting.set(id, resolve);
        child.stdin.write(JSON.stringify({ ...object, id }) + "\n");
      });
    },
    // Ends the child's input: it finishes what it has and exits.
    stop() {
      child.stdin.end();
      return exited;
    },
  };
}
