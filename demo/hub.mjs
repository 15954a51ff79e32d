// The demo Hub: the main job end to end on the built-in simulated desktop.
//
//   node demo/hub.mjs        (ORV_PILOTD, ORV_PEERWIRE and ORV_SCRIPTLET name the programs)
//
// It starts `pilotd serve` and `peerwire serve`, joins pilotd's frame pipe to peerwire's
// media pipe, starts a preview of each app the agent works in, and serves a viewer page on
// 127.0.0.1 whose address it prints. Each viewer opens a local-profile session (offer and
// answer over fetch, carried to peerwire's control lines). The page starts the agent
// script (demo/agent.js) once its previews show, or when asked; it runs through
// scriptlet, its calls forwarded to pilotd. What the page shows comes as server-sent
// events: each slot's app and state, every call with its outcome and time, the snapshots
// the agent read and its result. Runs until SIGINT or SIGTERM.
import { randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { runAgent } from "./agent_run.mjs";
import { startRelay } from "./frame_relay.mjs";
import { startLineChild } from "./line_child.mjs";
import { isOwnHost } from "./own_host.mjs";
import { PreviewSlots } from "./preview_slots.mjs";

const here = new URL(".", import.meta.url);
const viewerPage = readFileSync(new URL("viewer.html", here));
const agentSource = readFileSync(new URL("agent.js", here), "utf8");
const agent = { actor: "demo-agent", allowed: ["com.apple.TextEdit", "com.apple.Notes"] };
// The Hub app of the built-in desktop: pilotd keeps the agent out of it, as it does out of
// a real Hub that names itself.
const hubApp = { pid: 480, path: "/Applications/Hub.app" };

const programs = { pilotd: process.env.ORV_PILOTD, peerwire: process.env.ORV_PEERWIRE,
  scriptlet: process.env.ORV_SCRIPTLET };
for (const [name, path] of Object.entries(programs)) {
  if (!path) {
    console.error(`demo: ORV_${name.toUpperCase()} must name the ${name} program`);
    process.exit(2);
  }
}

// What the page shows: the latest entries for a page that connects late, and the pages
// listening now.
const kKeptEntries = 500;
const entries = [];
const listeners = new Set();
function report(entry) {
  entries.push(entry);
  if (entries.length > kKeptEntries) entries.shift();
  const event = `data: ${JSON.stringify(entry)}\n\n`;
  for (const res of listeners) res.write(event);
}

// The built-in desktop, whatever the caller's environment says.
const env = { ...process.env };
delete env.ORV_DESKTOP_SIM_SCENE;
delete env.ORV_DESKTOP_SIM_CTL_FD;

// The viewer slots: one preview each, labelled with its app and what it shows.
const slots = new PreviewSlots();
const reportSlot = (changed) => changed && report({ kind: "slot", ...changed });

const pilotd = startLineChild(programs.pilotd,
  ["serve", "--hub-pid", String(hubApp.pid), "--hub-path", hubApp.path], {
    env,
    onEvent: (line) => {
      if (line.event === "preview_state") reportSlot(slots.onState(line));
    },
  });
const sessions = new Map(); // session_id -> state
const peerwire = startLineChild(programs.peerwire, ["serve"], {
  onEvent: (line) => {
    if (line.event === "state") viewerState(line.session_id, line.state);
    if (line.event === "keyframe") keyframe(relay.streamOf(line.session_id, line.slot));
  },
});
const keyframe = (streamId) => {
  if (streamId) pilotd.request({ op: "preview_keyframe", stream_id: streamId });
};
const relay = startRelay(pilotd.fd3, peerwire.fd3, keyframe,
  (header) => reportSlot(slots.onRecord(header)));

let agentRun = null;
function startAgent() {
  if (agentRun) return;
  report({ kind: "note", text: "the agent starts" });
  agentRun = runAgent({ scriptlet: programs.scriptlet, source: agentSource, pilotd, agent, report })
    .finally(() => (agentRun = null));
}

function viewerState(session, state) {
  if (!sessions.has(session)) return;
  sessions.set(session, state);
  if (state === "connected") slots.streams.forEach(keyframe);
  if (state === "failed" || state === "closed") closeViewer(session);
}

// A viewer that failed or left: its session goes, so that reloading the page never runs
// into peerwire's limit of viewers.
function closeViewer(session) {
  if (!sessions.delete(session)) return;
  relay.forget(session);
  peerwire.request({ op: "close", session_id: session });
}

// A local viewer's answer as the Hub hands it over: its loopback candidates only.
const loopbackOnly = (sdp) =>
  sdp.split("\r\n").filter((l) => {
    if (!l.startsWith("a=candidate:")) return true;
    const address = l.split(" ")[4];
    return address === "::1" || address?.startsWith("127.");
  }).join("\r\n");

async function openViewer() {
  const session_id = randomBytes(16).toString("hex");
  const shown = slots.all;
  const opened = await peerwire.request({ op: "open", session_id, profile: "local", slots: shown.length });
  if (!opened.ok) return { error: opened.error };
  sessions.set(session_id, "opening");
  for (const { stream_id, slot } of shown) relay.show(stream_id, session_id, slot);
  return { session_id, sdp: opened.sdp, slots: shown };
}

async function answerViewer({ session_id, sdp }) {
  if (typeof session_id !== "string" || typeof sdp !== "string") {
    return { error: "session_id and sdp are needed" };
  }
  const answered = await peerwire.request({ op: "answer", session_id, sdp: loopbackOnly(sdp) });
  return answered.ok ? {} : { error: answered.error };
}

const kMaxBody = 256 * 1024;
function readJson(req) {
  return new Promise((resolve) => {
    let body = "";
    req.on("data", (d) => {
      body += d;
      if (body.length > kMaxBody) req.destroy();
    });
    req.on("end", () => {
      try {
        resolve(JSON.parse(body));
      } catch {
        resolve({});
      }
    });
    req.on("close", () => resolve({}));
  });
}

const server = createServer(async (req, res) => {
  const send = (status, type, body) => res.writeHead(status, { "content-type": type }).end(body);
  if (!isOwnHost(req.headers.host, server.address().port)) {
    return send(403, "text/plain", "forbidden\n");
  }
  const json = (object) =>
    send(object.error ? 400 : 200, "application/json", JSON.stringify(object));
  // The page's own query ("?wait") is the page's to read.
  const route = `${req.method} ${new URL(req.url, "http://localhost").pathname}`;
  if (route === "GET /") return send(200, "text/html; charset=utf-8", viewerPage);
  if (route === "POST /viewer") return json(await openViewer());
  if (route === "POST /viewer/answer") return json(await answerViewer(await readJson(req)));
  if (route === "POST /viewer/close") {
    closeViewer((await readJson(req)).session_id);
    return json({});
  }
  if (route === "POST /agent") {
    startAgent();
    return json({});
  }
  if (route === "GET /events") {
    res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-store" });
    for (const entry of entries) res.write(`data: ${JSON.stringify(entry)}\n\n`);
    listeners.add(res);
    req.on("close", () => listeners.delete(res));
    return;
  }
  send(404, "text/plain", "not found\n");
});

async function start() {
  await Promise.all([pilotd.ready, peerwire.ready]);
  for (const app of agent.allowed) {
    const started = await pilotd.request({
      op: "preview_start", app, actor: { id: agent.actor }, allowed_bundle_ids: agent.allowed,
    });
    if (!started.ok) throw new Error(`preview_start ${app}: ${started.error}`);
    const resolved = await pilotd.request({ op: "resolve_app", app });
    reportSlot(slots.add(started.stream_id, resolved.app_name ?? app, app));
  }
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  console.log(`demo: the viewer is at http://127.0.0.1:${port}/`);
  console.log(`demo: open it in a browser on this machine (http://localhost:${port}/ works too);` +
    " Ctrl-C ends the demo");
}

let stopping = false;
async function stop(code) {
  if (stopping) return;
  stopping = true;
  server.close();
  for (const res of listeners) res.end();
  server.closeAllConnections();
  const [p, w] = await Promise.all([pilotd.stop(), peerwire.stop()]);
  process.exit(code ?? (p === 0 && w === 0 ? 0 : 1));
}
process.on("SIGINT", () => stop());
process.on("SIGTERM", () => stop());
pilotd.exited.then(() => stop(1));
peerwire.exited.then(() => stop(1));

start().catch((e) => {
  console.error(`demo: ${e.message}`);
  stop(1);
});
